#include "audio/resample.h"

#include <gtest/gtest.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tts {
namespace {

constexpr int target_rate = 16000;

template <typename Sample>
std::vector<Sample> sine(int rate, double frequency, std::size_t count, double amplitude = 12000.0)
{
    std::vector<Sample> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<Sample>(
            amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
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

// The middle of a converted sound, without the converter's start-up and fade-out.
template <typename Sample>
std::vector<Sample> middle(const std::vector<Sample>& samples)
{
    const std::size_t margin = samples.size() / 10;
    return {samples.begin() + static_cast<std::ptrdiff_t>(margin), samples.end() - static_cast<std::ptrdiff_t>(margin)};
}

// Amplitude of the `frequency` component of `samples` at `rate`: the projection on a
// sine and a cosine over the whole number of periods that fit.
double tone_amplitude(const std::vector<float>& samples, int rate, double frequency)
{
    const double period = rate / frequency;
    const auto count = static_cast<std::size_t>(std::floor(std::floor(samples.size() / period) * period));
    double in_phase = 0.0;
    double quadrature = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double angle = 2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate;
        in_phase += samples[i] * std::sin(angle);
        quadrature += samples[i] * std::cos(angle);
    }
    return 2.0 * std::hypot(in_phase, quadrature) / static_cast<double>(count);
}

double root_mean_square(const std::vector<float>& samples)
{
    double sum = 0.0;
    for (const float value : samples)
        sum += static_cast<double>(value) * value;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

double decibels(double ratio) { return 20.0 * std::log10(ratio); }

struct RateCase {
    const char* name;
    int rate;
    std::size_t count;
    double frequency;
    std::size_t expected_count;
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

class Resampling : public testing::TestWithParam<RateCase> {};

// Every count is round(n * 16000 / rate), halves rounded up.
TEST_P(Resampling, GivesTheExactLengthAndKeepsTheFrequency)
{
    const RateCase& c = GetParam();
    const auto output = resample(sine<std::int16_t>(c.rate, c.frequency, c.count), c.rate, target_rate);

    EXPECT_EQ(output.size(), c.expected_count);
    const auto kept = middle(output);
    EXPECT_NEAR(measured_frequency(kept, target_rate), c.frequency, 0.5);
    // A tone far below either rate's half keeps its level: a sine's RMS is its amplitude
    // over the square root of 2 (8485.3 for 12000), within 1 %.
    const std::vector<float> levels(kept.begin(), kept.end());
    EXPECT_NEAR(root_mean_square(levels), 8485.3, 85.0);
}

INSTANTIATE_TEST_SUITE_P(Resample, Resampling,
    testing::Values(RateCase{"From48kOneSecond", 48000, 48000, 440.0, 16000},
        RateCase{"From48kRoundedDown", 48000, 48001, 440.0, 16000},
        RateCase{"From48kRoundedUp", 48000, 48002, 440.0, 16001},
        RateCase{"From48kLong", 48000, 3 * 16384 + 1, 1000.0, 16384},
        RateCase{"From44100", 44100, 44100, 440.0, 16000},
        RateCase{"From44100Uneven", 44100, 12345, 440.0, 4479},
        RateCase{"From32k", 32000, 32000, 3000.0, 16000},
        RateCase{"From32kHalfRoundedUp", 32000, 12345, 3000.0, 6173},
        RateCase{"From22050", 22050, 22050, 300.0, 16000},
        RateCase{"From22050Uneven", 22050, 12345, 300.0, 8958},
        RateCase{"Upsampling8k", 8000, 8001, 440.0, 16002},
        RateCase{"Short48k", 48000, 4800, 500.0, 1600}),
    [](const auto& info) { return std::string(info.param.name); });

// 32 kHz to 16 kHz: a tone just below the new Nyquist frequency keeps its amplitude, and
// one above it is removed instead of folding back (12 kHz would alias to 4 kHz).
TEST(Resample, KeepsThePassBandAndRemovesWhatWouldAlias)
{
    constexpr int rate = 32000;
    constexpr double amplitude = 10000.0;

    const auto kept = middle(resample(sine<float>(rate, 7600.0, rate, amplitude), rate, target_rate));
    EXPECT_NEAR(decibels(tone_amplitude(kept, target_rate, 7600.0) / amplitude), 0.0, 0.05);

    const auto removed = middle(resample(sine<float>(rate, 12000.0, rate, amplitude), rate, target_rate));
    EXPECT_LT(decibels(root_mean_square(removed) * std::numbers::sqrt2 / amplitude), -120.0);
    EXPECT_LT(decibels(tone_amplitude(removed, target_rate, 4000.0) / amplitude), -120.0);
}

// A full-scale square wave overshoots after band-limiting: the overshoot is clipped to
// +-32767 (never -32768), and every other value is the converter's output truncated toward
// zero.
TEST(Resample, ClipsOvershootAndTruncatesTowardZero)
{
    const int rate = 48000;
    std::vector<std::int16_t> square(rate);
    for (std::size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 120) % 2 == 0 ? 32767 : -32768;

    const auto output = resample(square, rate, target_rate);
    const auto reference = resample(std::vector<float>(square.begin(), square.end()), rate, target_rate);

    const auto overshoot = std::count_if(reference.begin(), reference.end(),
        [](float f) { return f > 32767.0f || f < -32767.0f; });
    ASSERT_GT(overshoot, 0) << "the fixture should overshoot";
    EXPECT_EQ(*std::min_element(output.begin(), output.end()), -32767);
    EXPECT_EQ(*std::max_element(output.begin(), output.end()), 32767);

    ASSERT_EQ(output.size(), reference.size());
    for (std::size_t i = 0; i < output.size(); ++i) {
        const float f = reference[i];
        const int expected = f > 32767.0f ? 32767 : f < -32767.0f ? -32767 : static_cast<int>(std::trunc(f));
        ASSERT_EQ(output[i], expected) << "at " << i << ", converter output " << f;
    }
}

TEST(Resample, EqualRatesAndEmptySoundsAreUntouched)
{
    const std::vector<std::int16_t> samples{1, -2, 32767, -32768, 0};
    EXPECT_EQ(resample(samples, target_rate, target_rate), samples);
    EXPECT_TRUE(resample(std::vector<std::int16_t>{}, 48000, target_rate).empty());
    EXPECT_TRUE(resample(std::vector<float>{}, 22050, target_rate).empty());
}

class RefusedRate : public testing::TestWithParam<int> {};

TEST_P(RefusedRate, ReportsTheConverterMessage)
{
    const std::vector<std::int16_t> samples(100, 1);
    try {
        resample(samples, GetParam(), target_rate);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Sample rate conversion failed: I/O ratio out-of-range");
    }
}

INSTANTIATE_TEST_SUITE_P(Resample, RefusedRate, testing::Values(0, -8000));

} // namespace
} // namespace tts

namespace tts {
namespace {

// libsoxr's one-shot conversion of the whole signal with the same settings: the
// conversion hands the signal over in blocks and must give the same samples.
std::vector<float> one_shot(const std::vector<float>& input, int input_rate)
{
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, SOXR_LINEAR_PHASE);
    quality.passband_end = 0.97;
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    std::vector<float> output(input.size() * 16000 / static_cast<std::size_t>(input_rate) + 2);
    std::size_t produced = 0;
    EXPECT_EQ(soxr_oneshot(input_rate, 16000, 1, input.data(), input.size(), nullptr, output.data(), output.size(),
                           &produced, &io, &quality, &runtime),
              nullptr);
    output.resize(produced);
    return output;
}

TEST(Resample, BlockwiseConversionEqualsTheOneShotConversion)
{
    constexpr std::size_t block = 1 << 16;
    for (const std::size_t length : {block - 1, block, block + 1, 5 * block + 123})
        for (const int rate : {32000, 48000, 22050}) {
            std::vector<float> input(length);
            for (std::size_t i = 0; i < length; ++i)
                input[i] = static_cast<float>(std::sin(0.001 * static_cast<double>(i * i % 100003)) * 0.8);
            EXPECT_EQ(resample(input, rate, 16000), one_shot(input, rate)) << length << " samples at " << rate;
        }
}

struct PieceCase {
    const char* name;
    int input_rate;
    int output_rate;
    // Lengths of the pieces, repeated until the sound is handed over.
    std::vector<std::size_t> pieces;
};

void PrintTo(const PieceCase& c, std::ostream* os) { *os << c.name; }

class PieceByPiece : public testing::TestWithParam<PieceCase> {};

// A sound handed over in pieces converts to exactly the samples of the whole conversion,
// however it is cut: none are lost, repeated or changed at the joins.
TEST_P(PieceByPiece, GivesTheWholeConversion)
{
    const PieceCase& c = GetParam();
    const auto sound = sine<std::int16_t>(c.input_rate, 440.0, 3 * static_cast<std::size_t>(c.input_rate) / 2);
    Resampler resampler(c.input_rate, c.output_rate);
    std::vector<std::int16_t> joined;
    std::size_t offset = 0;
    for (std::size_t k = 0; offset < sound.size(); ++k) {
        const std::size_t length = std::min(c.pieces[k % c.pieces.size()], sound.size() - offset);
        const auto converted = resampler.push(std::span(sound).subspan(offset, length));
        joined.insert(joined.end(), converted.begin(), converted.end());
        offset += length;
    }
    const auto rest = resampler.finish();
    joined.insert(joined.end(), rest.begin(), rest.end());
    EXPECT_EQ(joined, resample(sound, c.input_rate, c.output_rate));
}

INSTANTIATE_TEST_SUITE_P(Resample, PieceByPiece,
    testing::Values(PieceCase{"Down48kTo16kInPhrases", 48000, 16000, {33600, 20011, 48000}},
        PieceCase{"Down48kTo8kSampleBySample", 48000, 8000, {1}},
        PieceCase{"Down48kTo44100WithEmptyPieces", 48000, 44100, {0, 7, 0, 4099}},
        PieceCase{"Up22050To48kOddPieces", 22050, 48000, {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377}},
        PieceCase{"Down48kTo24kPiecesLongerThanABlock", 48000, 24000, {(1 << 16) + 3}},
        PieceCase{"EqualRatesPassThrough", 24000, 24000, {100, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tts
