#pragma once
// Sampling-rate conversion of mono sounds with libsoxr's very-high-quality linear-phase
// converter, its pass band widened to 97% of the lower Nyquist frequency.

#include <cstdint>
#include <span>
#include <vector>

namespace tts {

// Returns `samples` taken at `input_rate` converted to `output_rate`: round(n * output /
// input) samples for n input samples, in one call on a single thread. Equal rates and an
// empty sound give the samples unchanged. Throws std::runtime_error
// "Sample rate conversion failed: " and libsoxr's message when the conversion fails (a
// rate that is not positive, for example).
std::vector<float> resample(std::span<const float> samples, int input_rate, int output_rate);

// The same conversion for 16-bit samples, each result clipped to +-32767 and truncated
// toward zero.
std::vector<std::int16_t> resample(std::span<const std::int16_t> samples, int input_rate, int output_rate);

} // namespace tts
