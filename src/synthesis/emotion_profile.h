#pragma once
// Emotion profiles: per pair of emotions (at the start and at the end of an utterance)
// the pitch shift and duration factor at both ends, and the random bits that decide
// which states get one extra frame.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

namespace tts {

enum class EmotionClass : std::int32_t { other = 0, neutral = 1, negative = 2, positive = 3 };

// (start, finish), ordered by start first.
using EmotionKey = std::pair<EmotionClass, EmotionClass>;

// Also the per-utterance copy handed to synthesis; the member defaults are the profile
// used when a request finds no setting: no pitch shift, durations unchanged, no bits.
struct EmotionProfile {
    double f0_start = 0.0;     // semitones at the first state
    double f0_finish = 0.0;    // semitones the shift moves toward
    double speed_start = 1.0;  // duration factor at the first state
    double speed_finish = 1.0; // duration factor the factor moves toward
    std::vector<bool> random_bits;
};

// A voice's profiles; immutable once the voice is loaded, shared by every listener.
using EmotionTable = std::map<EmotionKey, EmotionProfile>;

// Per listener and key: the first random bit no utterance has used yet.
using EmotionCursors = std::map<EmotionKey, std::uint32_t>;

// "neutral" -> neutral; "boredom", "negative" -> negative; "happiness", "positive" ->
// positive, after ASCII lower-casing; anything else -> other.
EmotionClass emotion_class_from_name(std::string_view name);

// Bits of a random bits file: bit 8*i + k is bit k of byte i. A file that cannot be
// opened gives no bits.
std::vector<bool> read_random_bits(const std::filesystem::path& file);

} // namespace tts
