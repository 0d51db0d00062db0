#pragma once
// The pitch and duration contour a request asks for over its states: its explicit
// prosody, else its emotion request's profile with the random bits from their start, so
// that equal requests give equal audio.

#include "rendering/speech_request.h"
#include "synthesis/emotion_profile.h"
#include "transcription/utterance_breaks.h"
#include "voice/voice.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace tts {

// The contour for `state_count` states; with `first_state`, the random bits of states
// [first_state, first_state + state_count) of a rendering of more states.
EmotionProfile request_profile(const SpeechRequest& request, const Voice& voice, std::size_t state_count,
                               std::size_t first_state = 0);

// Where a part of a text stands in it, as fractions of the text's characters from its
// first spoken one to its last: the part spans [from, to).
struct TextPlace {
    double from = 0.0;
    double to = 1.0;
};

// The places of `spans` of UTF-8 `text` (in order, not overlapping), counting the
// characters from the first span's start to the last one's end.
std::vector<TextPlace> text_places(std::string_view text, const std::vector<TextSpan>& spans);

// The contour of a part of a text rendered on its own, laid over the text by place: the
// pitch shift and duration factor move from the values the request's contour has at the
// part's start to those at its end, and its states [first_state, first_state +
// state_count) of the whole rendering get their random bits.
EmotionProfile placed_profile(const SpeechRequest& request, const Voice& voice, TextPlace place,
                              std::size_t first_state, std::size_t state_count);

} // namespace tts
