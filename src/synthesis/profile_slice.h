#pragma once
// A part of an utterance's emotion contour, for rendering the utterance piece by piece:
// the piece of states [first, first + count) of `total` gets the values the whole contour
// has there, and those states' random bits.

#include "synthesis/emotion_profile.h"

#include <cstddef>

namespace tts {

EmotionProfile slice_profile(const EmotionProfile& whole, std::size_t first, std::size_t count, std::size_t total);

} // namespace tts
