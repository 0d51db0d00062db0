#pragma once
// The pitch and duration contour a request asks for over its states: its explicit
// prosody, else its emotion request's profile with the random bits from their start, so
// that equal requests give equal audio.

#include "rendering/speech_request.h"
#include "synthesis/emotion_profile.h"
#include "voice/voice.h"

#include <cstddef>

namespace tts {

EmotionProfile request_profile(const SpeechRequest& request, const Voice& voice, std::size_t state_count);

} // namespace tts
