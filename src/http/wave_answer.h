#pragma once
// The WAVE file of a whole rendering, byte for byte what the line protocol answers for the
// same text and emotion request.

#include "rendering/rendered_speech.h"
#include "rendering/speech_request.h"

#include <string>

namespace tts {

// Throws HttpError (500) when the encoding fails.
std::string speech_wave_file(RenderedSpeech speech, const SpeechRequest& request);

} // namespace tts
