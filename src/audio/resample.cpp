#include "audio/resample.h"

#include "audio/sample_clipping.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

namespace tts {

namespace {

constexpr const char* failure_prefix = "Sample rate conversion failed: ";
// The 0 dB pass band ends at 97% of the lower Nyquist frequency (libsoxr's default is
// 91.3%): 7.76 kHz of a 16 kHz result pass unchanged.
constexpr double passband_end = 0.97;
constexpr unsigned thread_count = 1;
// libsoxr reads 16-bit samples as fractions of this; its float output keeps that scale.
constexpr float int16_full_scale = 32768.0f;
// Input samples handed to libsoxr at a time.
constexpr std::size_t input_block = 1 << 16;

// `count` samples of `type` at `samples` converted to floats at `output_rate`.
std::vector<float> convert(const void* samples, std::size_t count, soxr_datatype_t type, int input_rate,
                           int output_rate)
{
    const soxr_io_spec_t io = soxr_io_spec(type, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, SOXR_LINEAR_PHASE);
    quality.passband_end = passband_end;
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(thread_count);

    soxr_error_t error = nullptr;
    const std::unique_ptr<soxr, decltype(&soxr_delete)> resampler(
        soxr_create(input_rate, output_rate, 1, &error, &io, &quality, &runtime), &soxr_delete);
    if (error)
        throw std::runtime_error(failure_prefix + std::string(soxr_strerror(error)));

    // libsoxr flushes the whole signal: round(n * output / input) samples come out. One
    // sample more room keeps a count rounded the other way from being cut. The input goes
    // in blocks, so libsoxr's own buffers stay small however long the signal is.
    const double exact_length = static_cast<double>(count) * output_rate / input_rate;
    std::vector<float> result(exact_length > 0 ? static_cast<std::size_t>(std::ceil(exact_length)) + 1 : 0);
    const std::size_t sample_size = type == SOXR_INT16_I ? sizeof(std::int16_t) : sizeof(float);
    const auto* input = static_cast<const unsigned char*>(samples);
    std::size_t consumed = 0;
    std::size_t produced = 0;
    for (;;) {
        const std::size_t block = std::min(input_block, count - consumed);
        const bool last = consumed + block == count;
        std::size_t taken = 0;
        std::size_t made = 0;
        // A length with its bits inverted marks the signal's last block (libsoxr's flush).
        error = soxr_process(resampler.get(), input + consumed * sample_size, last ? ~block : block, &taken,
                             result.data() + produced, result.size() - produced, &made);
        if (error)
            throw std::runtime_error(failure_prefix + std::string(soxr_strerror(error)));
        consumed += taken;
        produced += made;
        if ((last && taken == block && made == 0) || produced == result.size())
            break;
    }
    result.resize(produced);
    return result;
}

} // namespace

std::vector<float> resample(std::span<const float> samples, int input_rate, int output_rate)
{
    if (input_rate == output_rate || samples.empty())
        return {samples.begin(), samples.end()};
    return convert(samples.data(), samples.size(), SOXR_FLOAT32_I, input_rate, output_rate);
}

std::vector<std::int16_t> resample(std::span<const std::int16_t> samples, int input_rate, int output_rate)
{
    if (input_rate == output_rate || samples.empty())
        return {samples.begin(), samples.end()};
    const std::vector<float> output = convert(samples.data(), samples.size(), SOXR_INT16_I, input_rate, output_rate);
    std::vector<std::int16_t> result(output.size());
    std::transform(output.begin(), output.end(), result.begin(),
                   [](float value) { return clip_to_sample(value * int16_full_scale); });
    return result;
}

} // namespace tts
