#pragma once
// Turns the text of one request into a label sequence: one full-context label per
// line, each line ended by a line feed; empty means nothing to say.

#include "transcription/festival_encoding.h"
#include "transcription/festival_pipe.h"
#include "transcription/rhvoice_analyzer.h"

#include <cstdint>
#include <string>

namespace tts {

enum class TranscriptionMode : std::int32_t { rhvoice = 0, festival = 1 };

class Transcriber {
public:
    TranscriptionMode transcription_mode = TranscriptionMode::festival;
    // The Festival script sent to a newly started Festival child.
    std::string festival_script;
    // The encoding the script's front end reads; the text is converted to it on its way
    // to Festival.
    FestivalEncoding festival_encoding = FestivalEncoding::utf8;

    // `text` is valid UTF-8. `festival_dir` is the Festival directory found at start-up
    // (possibly empty). Throws an exception carrying the message the client is told;
    // std::invalid_argument "Transcription mode incorrect" for an unknown mode.
    std::string transcribe(const std::string& text, const std::string& festival_dir);

private:
    // The Festival child of this transcriber, started on first use; asked to quit when
    // the transcriber is destroyed.
    FestivalPipe festival_pipe;
    RhvoiceAnalyzer rhvoice;
};

} // namespace tts
