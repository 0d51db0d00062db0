#pragma once
// The Festival transcription step: text in, label sequence out, through the Festival
// child of one FestivalPipe.

#include "transcription/festival_pipe.h"

#include <chrono>
#include <string>
#include <string_view>

namespace tts {

// How long a reply may make no progress (no output, no processor time used by the child)
// before the child is killed.
inline constexpr std::chrono::milliseconds festival_reply_limit{30'000};

// The one-line Scheme command that prints the result of convert_text for `text`. The
// text becomes a string literal that no byte can end early: backslashes and double
// quotes are escaped, tab, line feed and carriage return are written as escapes, and
// every other control byte (NUL among them, which would cut Festival's string short)
// becomes a blank.
std::string festival_command(std::string_view text);

// The label sequence of a Festival reply: blanks, tabs, line breaks and double quotes
// trimmed from both ends, then every line converted with convert_feature_line (empty
// lines give nothing).
std::string festival_reply_labels(std::string_view reply);

// Starts the child when `festival_dir` is set and no child runs (program
// <festival_dir>/festival with "--pipe", FESTLIBDIR=<festival_dir>/lib, then the
// script file `script_path` is sent), sends the command for `text`, collects the
// reply and converts each of its lines into a label. Throws std::runtime_error
// "Error from festival: ..." when Festival reports an error, ends before replying, or
// makes no progress for `reply_limit` (the child is then killed).
std::string run_festival(FestivalPipe& pipe, const std::string& script_path, const std::string& text,
                         const std::string& festival_dir,
                         std::chrono::milliseconds reply_limit = festival_reply_limit);

} // namespace tts
