#include "speech/transcriber.h"

#include <stdexcept>
#include <string_view>

namespace tts {
namespace {

constexpr std::string_view transcription_mode_error = "Transcription mode incorrect";

} // namespace

Transcriber::Transcriber(FestivalPool& festival, std::string festival_dir)
    : festival_(festival), festival_dir_(std::move(festival_dir))
{
}

std::string Transcriber::transcribe(const Voice& voice, const std::string& text)
{
    switch (voice.transcription_mode()) {
    case TranscriptionMode::rhvoice: {
        const std::lock_guard lock(rhvoice_mutex_);
        return rhvoice_.labels(text);
    }
    case TranscriptionMode::festival:
        return festival_.transcribe(festival_dir_, voice.festival_script(),
                                    festival_text(text, voice.festival_encoding()));
    }
    throw std::invalid_argument(std::string(transcription_mode_error));
}

std::unique_ptr<PhraseSource> Transcriber::phrases(const Voice& voice, const std::string& text, SegmentTokens tokens)
{
    switch (voice.transcription_mode()) {
    case TranscriptionMode::rhvoice: {
        const std::lock_guard lock(rhvoice_mutex_);
        return std::make_unique<CutPhrases>(rhvoice_.labels(text));
    }
    case TranscriptionMode::festival:
        return festival_.phrases(festival_dir_, voice.festival_script(),
                                 festival_text(text, voice.festival_encoding()), tokens);
    }
    throw std::invalid_argument(std::string(transcription_mode_error));
}

} // namespace tts
