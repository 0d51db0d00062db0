#pragma once
// Sampling-rate conversion of mono sounds with libsoxr's very-high-quality linear-phase
// converter, its pass band widened to 97% of the lower Nyquist frequency: whole sounds at
// once, or one sound handed over piece by piece as it is rendered.

#include <cstdint>
#include <memory>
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

class SoxrConverter;

// The conversion of one 16-bit sound handed over in pieces. libsoxr keeps its filter's
// state from piece to piece, so the pieces' results joined, with what finish() returns,
// are exactly the samples resample() gives for the whole sound, however it is cut.
class Resampler {
public:
    // Throws as resample() does for rates the converter refuses. Equal rates pass the
    // samples through unchanged.
    Resampler(int input_rate, int output_rate);
    Resampler(Resampler&&) noexcept;
    Resampler& operator=(Resampler&&) noexcept;
    ~Resampler();

    // The converted samples that the piece completes. The converter holds back those it
    // needs the following input for, with its filter's delay and the block it works in:
    // up to 0.23 s of output between the voices' rates and 16 to 48 kHz, 0.55 s from
    // 48 kHz to 8 kHz.
    std::vector<std::int16_t> push(std::span<const std::int16_t> samples);
    // The samples still held back: the sound's end. The converter takes no more input.
    std::vector<std::int16_t> finish();

    int input_rate() const { return input_rate_; }

private:
    int input_rate_;
    // Null when the rates are equal.
    std::unique_ptr<SoxrConverter> converter_;
};

} // namespace tts
