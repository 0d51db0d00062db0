/*
 * Routes one request's text to RHVoice as it is, or to the Festival child after re-encoding it; a
 * mode value outside the enum falls through to the throw.
 */
#include "transcription/transcriber.h"

#include "transcription/run_festival.h"

#include <stdexcept>

namespace tts {

std::string Transcriber::transcribe(const std::string& text, const std::string& festival_dir)
{
    switch (transcription_mode) {
    case TranscriptionMode::rhvoice:
        return rhvoice.labels(text);
    case TranscriptionMode::festival:
        return run_festival(festival_pipe, festival_script, festival_text(text, festival_encoding),
                            festival_dir);
    }
    throw std::invalid_argument("Transcription mode incorrect");
}

} // namespace tts
