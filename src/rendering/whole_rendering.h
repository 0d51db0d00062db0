#pragma once
// A request rendered whole, as the first text line of a fresh line-protocol connection
// would be: a fresh synthesizer, so that the random bits are taken from their start and
// equal requests give equal audio. Plain text comes at the voice's rate; a marked-up
// text at the request's answer rate (see MarkupRenderer).

#include "rendering/render_settings.h"
#include "rendering/rendered_speech.h"
#include "rendering/speech_request.h"
#include "speech/speech_services.h"

namespace tts {

// Throws RenderError.
RenderedSpeech render_speech(const SpeechRequest& request, const RenderSettings& settings, SpeechServices& services);

} // namespace tts
