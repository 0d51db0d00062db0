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
// Input samples handed to libsoxr at a time, so that its own buffers stay small however
// long the signal is.
constexpr std::size_t input_block = 1 << 16;
// Output room beyond a block's share: libsoxr may also give out samples held back from
// earlier input. A call that fills the room is followed by another.
constexpr std::size_t output_margin = 1024;

void check(soxr_error_t error)
{
    if (error)
        throw std::runtime_error(failure_prefix + std::string(soxr_strerror(error)));
}

struct SoxrDeleter {
    void operator()(soxr_t converter) const { soxr_delete(converter); }
};

std::vector<std::int16_t> to_samples(const std::vector<float>& values)
{
    std::vector<std::int16_t> result(values.size());
    std::transform(values.begin(), values.end(), result.begin(),
                   [](float value) { return clip_to_sample(value * int16_full_scale); });
    return result;
}

} // namespace

// One libsoxr converter of a mono signal whose samples are of `type`, giving floats.
class SoxrConverter {
public:
    SoxrConverter(soxr_datatype_t type, int input_rate, int output_rate)
        : sample_size_(type == SOXR_INT16_I ? sizeof(std::int16_t) : sizeof(float)),
          ratio_(static_cast<double>(output_rate) / input_rate)
    {
        const soxr_io_spec_t io = soxr_io_spec(type, SOXR_FLOAT32_I);
        soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, SOXR_LINEAR_PHASE);
        quality.passband_end = passband_end;
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(thread_count);
        soxr_error_t error = nullptr;
        converter_.reset(soxr_create(input_rate, output_rate, 1, &error, &io, &quality, &runtime));
        check(error);
    }

    // Converts `count` samples at `samples`; returns what is ready.
    std::vector<float> push(const void* samples, std::size_t count)
    {
        std::vector<float> result;
        const auto* input = static_cast<const unsigned char*>(samples);
        std::size_t consumed = 0;
        while (consumed < count) {
            const std::size_t block = std::min(input_block, count - consumed);
            std::size_t taken = 0;
            const bool filled = process(input + consumed * sample_size_, block, &taken, result);
            consumed += taken;
            // Room filled: libsoxr may have more for the input it took.
            if (filled && consumed == count)
                while (process(input + consumed * sample_size_, 0, &taken, result)) {
                }
        }
        return result;
    }

    // The rest of the signal: libsoxr flushes round(n * output / input) samples in all.
    std::vector<float> finish()
    {
        std::vector<float> result;
        std::size_t taken = 0;
        while (process(nullptr, 0, &taken, result)) {
        }
        return result;
    }

private:
    // One libsoxr call on `count` samples (a null `input` flushes); appends its output
    // to `result` and returns whether the output filled the room it was given.
    bool process(const void* input, std::size_t count, std::size_t* taken, std::vector<float>& result)
    {
        const std::size_t room = static_cast<std::size_t>(std::ceil(static_cast<double>(count) * ratio_)) + output_margin;
        const std::size_t start = result.size();
        result.resize(start + room);
        std::size_t made = 0;
        check(soxr_process(converter_.get(), input, count, taken, result.data() + start, room, &made));
        result.resize(start + made);
        return made == room;
    }

    std::size_t sample_size_;
    double ratio_;
    std::unique_ptr<soxr, SoxrDeleter> converter_;
};

std::vector<float> resample(std::span<const float> samples, int input_rate, int output_rate)
{
    if (input_rate == output_rate || samples.empty())
        return {samples.begin(), samples.end()};
    SoxrConverter converter(SOXR_FLOAT32_I, input_rate, output_rate);
    std::vector<float> result = converter.push(samples.data(), samples.size());
    const std::vector<float> rest = converter.finish();
    result.insert(result.end(), rest.begin(), rest.end());
    return result;
}

std::vector<std::int16_t> resample(std::span<const std::int16_t> samples, int input_rate, int output_rate)
{
    if (input_rate == output_rate || samples.empty())
        return {samples.begin(), samples.end()};
    Resampler resampler(input_rate, output_rate);
    std::vector<std::int16_t> result = resampler.push(samples);
    const std::vector<std::int16_t> rest = resampler.finish();
    result.insert(result.end(), rest.begin(), rest.end());
    return result;
}

Resampler::Resampler(int input_rate, int output_rate) : input_rate_(input_rate)
{
    if (input_rate != output_rate)
        converter_ = std::make_unique<SoxrConverter>(SOXR_INT16_I, input_rate, output_rate);
}

Resampler::Resampler(Resampler&&) noexcept = default;
Resampler& Resampler::operator=(Resampler&&) noexcept = default;
Resampler::~Resampler() = default;

std::vector<std::int16_t> Resampler::push(std::span<const std::int16_t> samples)
{
    if (!converter_)
        return {samples.begin(), samples.end()};
    if (samples.empty())
        return {};
    return to_samples(converter_->push(samples.data(), samples.size()));
}

std::vector<std::int16_t> Resampler::finish()
{
    if (!converter_)
        return {};
    return to_samples(converter_->finish());
}

} // namespace tts
