#include "audio/resample.h"

#include <gtest/gtest.h>
#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace tts {
namespace {

constexpr int target_rate = 16000;

std::vector<std::int16_t> sine(int rate, double frequency, std::size_t count)
{
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<std::int16_t>(
            12000.0 * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    return samples;
}

// Frequency from the upward zero crossings (linearly interpolated) of a sound at `rate`.
double measured_frequency(const std::vector<std::int16_t>& samples, int rate)
{
    std::vector<double> crossings;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            const double a = samples[i - 1];
            const double b = samples[i];
            crossings.push_back(static_cast<double>(i - 1) + (-a) / (b - a));
        }
    }
    if (crossings.size() < 2)
        return 0.0;
    return static_cast<double>(crossings.size() - 1) * rate / (crossings.back() - crossings.front());
}

struct RateCase {
    const char* name;
    int rate;
    std::size_t count;
    double frequency;
};

void PrintTo(const RateCase& c, std::ostream* os)
{
    *os << c.name;
}

class Resampling : public testing::TestWithParam<RateCase> {};

TEST_P(Resampling, ScalesTheLengthAndKeepsTheFrequency)
{
    const RateCase& c = GetParam();
    const double ratio = static_cast<double>(target_rate) / c.rate;
    const auto output = resample(sine(c.rate, c.frequency, c.count), ratio);

    const double expected_length = static_cast<double>(c.count) * target_rate / c.rate;
    EXPECT_NEAR(static_cast<double>(output.size()), expected_length, 4.0);
    // Skip the converter's start-up and fade-out at both ends.
    const std::size_t margin = output.size() / 10;
    const std::vector<std::int16_t> middle(output.begin() + margin, output.end() - margin);
    EXPECT_NEAR(measured_frequency(middle, target_rate), c.frequency, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Resample, Resampling,
    testing::Values(RateCase{"From48kOneSecond", 48000, 48000, 440.0},
        RateCase{"From48kAcrossBlockEdges", 48000, 3 * 16384 + 1, 1000.0},
        RateCase{"From44100", 44100, 44100, 440.0},
        RateCase{"From22050", 22050, 22050, 300.0},
        RateCase{"Upsampling8k", 8000, 8000, 440.0},
        RateCase{"Short48k", 48000, 4800, 500.0}),
    [](const auto& info) { return std::string(info.param.name); });

// A full-scale square wave overshoots after band-limiting: the overshoot is clipped to
// +-32767 (never -32768), and every other value is the converter's output truncated toward
// zero, as a single whole-signal call of the same converter gives it.
TEST(Resample, ClipsOvershootAndTruncatesTowardZero)
{
    const int rate = 48000;
    std::vector<std::int16_t> square(rate);
    for (std::size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 120) % 2 == 0 ? 32767 : -32768;
    const double ratio = static_cast<double>(target_rate) / rate;

    const auto output = resample(square, ratio);

    std::vector<float> input(square.begin(), square.end());
    std::vector<float> reference(input.size());
    SRC_DATA data{};
    data.data_in = input.data();
    data.data_out = reference.data();
    data.input_frames = static_cast<long>(input.size());
    data.output_frames = static_cast<long>(reference.size());
    data.src_ratio = ratio;
    data.end_of_input = 1;
    ASSERT_EQ(src_simple(&data, SRC_SINC_BEST_QUALITY, 1), 0);

    const auto overshoot = std::count_if(reference.begin(), reference.begin() + data.output_frames_gen,
        [](float f) { return f > 32767.0f || f < -32767.0f; });
    ASSERT_GT(overshoot, 0) << "the fixture should overshoot";
    EXPECT_EQ(*std::min_element(output.begin(), output.end()), -32767);
    EXPECT_EQ(*std::max_element(output.begin(), output.end()), 32767);

    const std::size_t compared = std::min(output.size(), static_cast<std::size_t>(data.output_frames_gen));
    ASSERT_GT(compared, 15000u);
    for (std::size_t i = 0; i < compared; ++i) {
        const float f = reference[i];
        const int expected = f > 32767.0f ? 32767 : f < -32767.0f ? -32767 : static_cast<int>(std::trunc(f));
        ASSERT_EQ(output[i], expected) << "at " << i << ", converter output " << f;
    }
}

TEST(Resample, EmptyInputGivesEmptyOutput)
{
    EXPECT_TRUE(resample({}, 1.0 / 3.0).empty());
}

TEST(Resample, ReportsTheConverterError)
{
    const std::vector<std::int16_t> samples(100, 1);
    try {
        resample(samples, 1000.0);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Sample rate conversion failed: "), std::string::npos);
    }
}

} // namespace
} // namespace tts
