#pragma once
// The voices a request speaks with, chosen once per request, and the failure a
// rendering error becomes for the client.

#include "rendering/render_error.h"
#include "rendering/render_settings.h"
#include "rendering/speech_request.h"
#include "speech/voice_selection.h"

#include <exception>
#include <string_view>

namespace tts {

// The voice `request` asks for (else the default one), after its text and emotion
// request were checked, with a fresh synthesizer. Throws RenderError.
SelectedVoice choose_voice(const SpeechRequest& request, const RenderSettings& settings, SpeechServices& services);

// The voice entry `name` (one a document's markup names). Throws RenderError.
SelectedVoice choose_named_voice(std::string_view name, const RenderSettings& settings, SpeechServices& services);

// A failure while a request was rendered, as its client is told it: Festival's reader
// could not take the text (the client's to change), or rendering failed.
RenderError rendering_failure(const std::exception& error);

} // namespace tts
