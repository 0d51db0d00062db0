#include "audio/resample.h"

#include "audio/sample_clipping.h"
#include "audio/samplerate_handle.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>

namespace tts {

namespace {

constexpr std::size_t block_frames = 16384;

constexpr const char* failure_prefix = "Sample rate conversion failed: ";

[[noreturn]] void throw_conversion_error(int error)
{
    throw std::runtime_error(failure_prefix + std::string(src_strerror(error)));
}

} // namespace

std::vector<std::int16_t> resample(std::span<const std::int16_t> samples, double ratio)
{
    if (!src_is_valid_ratio(ratio))
        throw std::runtime_error(failure_prefix + std::string("unsupported ratio ") + std::to_string(ratio));
    int error = 0;
    const SamplerateHandle converter(src_new(SRC_SINC_BEST_QUALITY, 1, &error));
    if (!converter)
        throw_conversion_error(error);

    // One work area: the input block, then the output block.
    std::vector<float> work(2 * block_frames);
    float* const input = work.data();
    float* const output = work.data() + block_frames;

    SRC_DATA data{};
    data.data_in = input;
    data.data_out = output;
    data.input_frames = block_frames;
    data.output_frames = block_frames;
    data.src_ratio = ratio;
    data.end_of_input = 0;

    std::vector<std::int16_t> result;
    result.reserve(static_cast<std::size_t>(static_cast<double>(samples.size()) * ratio));
    std::size_t consumed = 0;
    while (data.input_frames > 0 || data.output_frames_gen > 0) {
        const std::size_t remaining = samples.size() - consumed;
        if (remaining > block_frames) {
            data.input_frames = block_frames;
        } else if (remaining == 0) {
            data.input_frames = 0;
            data.end_of_input = 1;
        } else {
            data.input_frames = static_cast<long>(remaining);
        }
        std::copy_n(samples.begin() + consumed, data.input_frames, input);

        error = src_process(converter.get(), &data);
        if (error != 0)
            throw_conversion_error(error);

        std::transform(output, output + data.output_frames_gen, std::back_inserter(result),
            [](float value) { return clip_to_sample(value); });
        consumed += static_cast<std::size_t>(data.input_frames_used);
    }
    return result;
}

} // namespace tts
