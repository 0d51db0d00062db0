#pragma once
// What a request may hold once its words are known: its estimate at admission counts its
// text only, while a marked-up request may stretch its words up to four times (rates
// below 1, a prosody duration factor) and add a minute of pauses.

#include "rendering/speech_request.h"

namespace tts {

// Raises the calling request's memory estimate to what its duration factors and pauses
// let it hold, waiting for readmission when that is more (see reserve_request_memory).
void reserve_rendering_memory(const SpeechRequest& request);

} // namespace tts
