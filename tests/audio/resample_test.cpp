#include "audio/resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace tts {
namespace {

constexpr int target_rate = 16000;
constexpr double tone_amplitude = 12000.0;

std::vector<std::int16_t> sine(int rate, double frequency, std::size_t count)
{
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<std::int16_t>(
            tone_amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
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

double root_mean_square(const std::vector<std::int16_t>& samples)
{
    double sum = 0.0;
    for (const std::int16_t sample : samples)
        sum += static_cast<double>(sample) * sample;
    return std::sqrt(sum / static_cast<double>(samples.size()));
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
    // A tone far below either rate's half keeps its level: a sine's RMS is its amplitude
    // over the square root of 2 (8485.3 here), within 1 %.
    EXPECT_NEAR(root_mean_square(middle), 8485.3, 85.0);
    const auto [low, high] = std::minmax_element(middle.begin(), middle.end());
    EXPECT_LE(*high, 1.01 * tone_amplitude);
    EXPECT_GE(*low, -1.01 * tone_amplitude);
}

INSTANTIATE_TEST_SUITE_P(Resample, Resampling,
    testing::Values(RateCase{"From48kOneSecond", 48000, 48000, 440.0},
        RateCase{"From48kAcrossBlockEdges", 48000, 3 * 16384 + 1, 1000.0},
        RateCase{"From44100", 44100, 44100, 440.0},
        RateCase{"From22050", 22050, 22050, 300.0},
        RateCase{"Upsampling8k", 8000, 8000, 440.0},
        RateCase{"Short48k", 48000, 4800, 500.0}),
    [](const auto& info) { return std::string(info.param.name); });

// A full-scale square wave overshoots once it is band-limited: the overshoot is clipped to
// +-32767 (never -32768), and the wave keeps its length, its 200 Hz and its full level.
TEST(Resample, ClipsOvershootOfAFullScaleSquareWave)
{
    const int rate = 48000;
    // 120 samples high, 120 low: 200 Hz.
    std::vector<std::int16_t> square(rate);
    for (std::size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 120) % 2 == 0 ? 32767 : -32768;

    const auto output = resample(square, static_cast<double>(target_rate) / rate);

    EXPECT_NEAR(static_cast<double>(output.size()), 16000.0, 4.0);
    EXPECT_EQ(*std::min_element(output.begin(), output.end()), -32767);
    EXPECT_EQ(*std::max_element(output.begin(), output.end()), 32767);
    const std::vector<std::int16_t> middle(output.begin() + 1600, output.end() - 1600);
    EXPECT_NEAR(measured_frequency(middle, target_rate), 200.0, 0.5);
    // The middle of every half period (40 samples at 16 kHz) is near full scale.
    for (std::size_t centre = 1600 + 20; centre + 1600 < output.size(); centre += 40)
        EXPECT_GT(std::abs(output[centre]), 29000) << "at " << centre;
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
