#pragma once
// The Festival transcription step: text in, label sequence out, through the Festival
// child of one FestivalPipe.

#include "transcription/festival_pipe.h"
#include "transcription/festival_scheme.h"
#include "transcription/festival_script.h"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace tts {

// How long a reply may make no progress (no output, no processor time used by the child)
// before the child is killed.
inline constexpr std::chrono::milliseconds festival_reply_limit{30'000};

// How long Festival may take over one reply about a text of `text_bytes` bytes, however
// busy it keeps itself: 10 seconds and 5 milliseconds per byte (92 seconds for the
// longest text a request may carry; with long words cut, Festival needs a small part of
// that even on a busy machine). Past it the child is killed.
std::chrono::milliseconds festival_time_limit(std::size_t text_bytes);

// Whether a wait for Festival ends when the calling request is cancelled (the child is
// then killed, as its state is unknown, and RequestCancelled is thrown).
enum class Cancellable { yes, no };

// The one-line Scheme command that prints the result of the script's `function` called
// with `text`; with `marks`, the prelude and the command that analyses the text with them
// (see festival_scheme.h). The text becomes a string literal that no byte can end early
// (see scheme_string).
std::string festival_call(std::string_view function, std::string_view text,
                          const std::vector<TokenMark>& marks = {});

// The command that prints the result of convert_text for `text`.
std::string festival_command(std::string_view text, const std::vector<TokenMark>& marks = {});

// A Festival reply with blanks, tabs, line breaks and double quotes trimmed from both ends.
std::string_view festival_reply_text(std::string_view reply);

// The label sequence of a Festival reply: its festival_reply_text with every line
// converted by convert_feature_line (empty lines give nothing).
std::string festival_reply_labels(std::string_view reply);

// Starts the child of `pipe` (program <festival_dir>/festival with "--pipe",
// FESTLIBDIR=<festival_dir>/lib) and sends it the script file of `script` and the script's
// lexicon entries, which it reads while the caller goes on. Throws as FestivalPipe::start
// and write_all do.
void start_festival(FestivalPipe& pipe, const std::string& festival_dir, const FestivalScript& script);

// Starts the child when `festival_dir` is set and no child runs (see start_festival) and
// sends `command`.
void send_festival_command(FestivalPipe& pipe, const FestivalScript& script, const std::string& festival_dir,
                           std::string_view command);

// Collects the reply to the command sent last: the output up to its printed string's
// closing double quote. Throws FestivalTextError when Festival's reader ran out of stack
// on the text (the child stays usable), std::runtime_error "Error from festival: ..."
// when Festival reports another error, ends before replying, makes no progress for
// `reply_limit` or has not replied within `time_limit` (the child is then killed).
std::string receive_festival_reply(FestivalPipe& pipe, std::chrono::milliseconds reply_limit,
                                   std::chrono::milliseconds time_limit = std::chrono::milliseconds::max(),
                                   Cancellable cancellable = Cancellable::yes);

// Sends the convert_text command for `text` with `marks` (see send_festival_command),
// collects the reply (see receive_festival_reply, with the festival_time_limit of the
// text) and converts each of its lines into a label.
std::string run_festival(FestivalPipe& pipe, const FestivalScript& script, const std::string& text,
                         const std::string& festival_dir,
                         std::chrono::milliseconds reply_limit = festival_reply_limit,
                         const std::vector<TokenMark>& marks = {});

} // namespace tts
