#pragma once
// Sampling-rate conversion of 16-bit mono samples with libsamplerate's best sinc converter.

#include <cstdint>
#include <span>
#include <vector>

namespace tts {

// Returns `samples` converted by `ratio` (output rate / input rate), clipped to 16 bits.
// Works in fixed blocks, so memory beyond the result stays bounded for any length.
// Throws std::runtime_error with libsamplerate's message when the conversion fails
// (for example a ratio outside the range the library supports).
std::vector<std::int16_t> resample(std::span<const std::int16_t> samples, double ratio);

} // namespace tts
