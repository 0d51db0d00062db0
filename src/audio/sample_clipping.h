#pragma once
// Conversion of a computed sample value to a signed 16-bit sample: values beyond the range
// are clipped to +-32767 (the negative limit is -32767, never -32768) and the rest are
// truncated toward zero.

#include <cstdint>

namespace tts {

inline constexpr std::int16_t max_sample = 32767;
// Libraries that take float samples (libsoxr, FFmpeg) read 16-bit ones as fractions of this.
inline constexpr float int16_full_scale = 32768.0f;

constexpr std::int16_t clip_to_sample(double value)
{
    if (value < -max_sample)
        return -max_sample;
    if (value > max_sample)
        return max_sample;
    return static_cast<std::int16_t>(value);
}

} // namespace tts
