/*
 * Picks the voice for a request and turns errors from selection and rendering into the RenderError
 * its client is told. choose_voice goes through choose_named_voice, so both report selection
 * errors alike. rendering_failure serves the stage after that, sorting what analysis or synthesis
 * threw.
 */
#include "rendering/voice_choice.h"

#include "speech/text_limits.h"
#include "transcription/festival_pipe.h"

#include <optional>
#include <utility>

namespace tts {
namespace {

RenderError selection_failure(const VoiceSelectionError& error)
{
    switch (error.cause()) {
    case VoiceSelectionError::Cause::configuration_unreadable:
        return RenderError(RenderError::Cause::configuration_unreadable, error.what());
    case VoiceSelectionError::Cause::unknown_voice:
        return RenderError(RenderError::Cause::unknown_voice, error.what());
    // Leaves the switch for the return below, which also covers a cause without a case here.
    case VoiceSelectionError::Cause::voice_unusable:
        break;
    }
    return RenderError(RenderError::Cause::voice_unusable, error.what());
}

} // namespace

SelectedVoice choose_named_voice(std::string_view name, const RenderSettings& settings, SpeechServices& services)
{
    try {
        return select_voice(settings.config_path, name, settings.default_voice, services);
    } catch (const VoiceSelectionError& error) {
        throw selection_failure(error);
    }
}

SelectedVoice choose_voice(const SpeechRequest& request, const RenderSettings& settings, SpeechServices& services)
{
    // The voice comes first: a request with both an unknown voice and a refused text is told about
    // the voice.
    SelectedVoice selected = choose_named_voice(request.voice, settings, services);
    if (std::optional<std::string> problem = text_problem(request.emotion, request.text))
        throw RenderError(RenderError::Cause::text_refused, failure_text(std::move(*problem)));
    return selected;
}

RenderError rendering_failure(const std::exception& error)
{
    // A failure already classified keeps its cause and message.
    if (const auto* refusal = dynamic_cast<const RenderError*>(&error))
        return *refusal;
    const bool unreadable_text = dynamic_cast<const FestivalTextError*>(&error) != nullptr;
    return RenderError(unreadable_text ? RenderError::Cause::text_unreadable : RenderError::Cause::rendering_failed,
                       failure_text(error.what()));
}

} // namespace tts
