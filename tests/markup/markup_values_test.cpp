/*
 * Feeds short strings to the readers of markup values and compares the numbers that come back. The
 * reader tests pair accepted spellings, including ones beyond the limits, with malformed ones that
 * must throw std::invalid_argument. Contour points carry the same pitch structure that the pitch
 * reader returns, and nested pitches are merged in a test of their own. Emotion names differ from
 * the rest: an unknown one is no error but falls into a catch-all class. The tests share no state
 * and can run in any order.
 */
#include "markup/emotion_categories.h"
#include "markup/markup_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace tts {
namespace {

// An empty base means a purely relative pitch, made of a shift in semitones and one in hertz.
MarkupPitch pitch(std::optional<double> base_hz, double semitones, double hertz) { return {base_hz, semitones, hertz}; }

TEST(MarkupValues, ReadsRatesAsMultipliers)
{
    // An unsigned percentage is the multiplier itself (150% is 1.5), while a signed one is added
    // to 1 (-25% is 0.75). Results are held between 0.25 and 4, even for 1e999, which is too large
    // for a double.
    const std::vector<std::pair<std::string, double>> cases = {
        {"x-slow", 0.5}, {"X-Fast", 2.0}, {"default", 1.0}, {"150%", 1.5}, {"+10%", 1.1},
        {"-25%", 0.75},  {"0.8", 0.8},    {" 2 ", 2.0},     {"medium", 1.0},
        {"1000%", 4.0},  {"0.01", 0.25},  {"1e9", 4.0},      {"1e-3", 0.25}, {"1e999", 4.0}};
    for (const auto& [text, rate] : cases)
        EXPECT_DOUBLE_EQ(read_rate(text), rate) << text;
    // A rate of zero or less is refused, not raised to the 0.25 limit: -100% would give 0 and
    // -150% would give -0.5.
    for (const std::string text : {"", "fast-ish", "0", "-100%", "-150%", "-1", "1e", "nan", "inf", "10%%", "+-5%"})
        EXPECT_THROW(read_rate(text), std::invalid_argument) << text;
}

TEST(MarkupValues, ReadsPitchesAsSemitonesHertzOrBase)
{
    struct Case {
        std::string text;
        MarkupPitch pitch;
    };
    // A signed percentage becomes semitones as 12 * log2(1 + p), so +100% is 12 and -50% is -12.
    // Hertz with a sign is a shift, without one a base. Excessive values are limited, as +100st is
    // to 24.
    const std::vector<Case> cases = {
        {"+2st", pitch(std::nullopt, 2.0, 0.0)},      {"-1.5st", pitch(std::nullopt, -1.5, 0.0)},   {"+20Hz", pitch(std::nullopt, 0.0, 20.0)},
        {"-20hz", pitch(std::nullopt, 0.0, -20.0)},       {"180Hz", pitch(180.0, 0.0, 0.0)},     {"x-high", pitch(std::nullopt, 6.0, 0.0)},
        {"low", pitch(std::nullopt, -3.0, 0.0)},      {"+100%", pitch(std::nullopt, 12.0, 0.0)},    {"-50%", pitch(std::nullopt, -12.0, 0.0)},
        {"+100st", pitch(std::nullopt, 24.0, 0.0)},   {"-9000Hz", pitch(std::nullopt, 0.0, -1000.0)},   {"5000Hz", pitch(1000.0, 0.0, 0.0)},
    };
    for (const auto& c : cases) {
        const MarkupPitch pitch = read_pitch(c.text);
        EXPECT_EQ(pitch.base_hz, c.pitch.base_hz) << c.text;
        EXPECT_NEAR(pitch.semitones, c.pitch.semitones, 1e-9) << c.text;
        EXPECT_DOUBLE_EQ(pitch.hertz, c.pitch.hertz) << c.text;
    }
    // A relative change needs its sign; an absolute frequency must be above zero.
    for (const std::string text : {"2st", "10%", "-100%", "0Hz", "-5", "high!", "st", "+Hz"})
        EXPECT_THROW(read_pitch(text), std::invalid_argument) << text;
}

TEST(MarkupValues, CombinesNestedPitchesWithAnInnerBaseWinning)
{
    const MarkupPitch outer{.base_hz = 200.0, .semitones = 2.0, .hertz = 5.0};
    // Without a base of its own the inner pitch adds to the outer one: 2 + 1 semitones and 5 - 10
    // hertz, over the outer 200 Hz.
    const MarkupPitch relative = combine_pitch(outer, pitch(std::nullopt, 1.0, -10.0));
    EXPECT_EQ(relative.base_hz, 200.0);
    EXPECT_DOUBLE_EQ(relative.semitones, 3.0);
    EXPECT_DOUBLE_EQ(relative.hertz, -5.0);
    // An inner base discards the outer shifts along with the outer base.
    EXPECT_EQ(combine_pitch(outer, pitch(120.0, 0.0, 0.0)), pitch(120.0, 0.0, 0.0));
}

TEST(MarkupValues, ReadsVolumesAsAmplitudeFactors)
{
    EXPECT_DOUBLE_EQ(read_volume("silent"), 0.0);
    EXPECT_DOUBLE_EQ(read_volume("medium"), 1.0);
    // Decibels turn into amplitude as 10^(dB / 20), so +6 dB is about 1.9953.
    EXPECT_NEAR(read_volume("+6dB"), 1.9953, 1e-4);
    EXPECT_NEAR(read_volume("-6dB"), 0.5012, 1e-4);
    EXPECT_NEAR(read_volume("x-soft"), 0.2512, 1e-4);
    EXPECT_DOUBLE_EQ(read_volume("50"), 0.5);
    EXPECT_DOUBLE_EQ(read_volume("100"), 1.0);
    // Large gains are limited to +12 dB, a factor of about 3.98, whereas a plain number above 100
    // is refused.
    EXPECT_NEAR(read_volume("+1000dB"), 3.9811, 1e-4);
    for (const std::string text : {"101", "-5", "+5", "loudest", "dB", "6 dB x"})
        EXPECT_THROW(read_volume(text), std::invalid_argument) << text;
}

TEST(MarkupValues, ReadsContoursPointByPoint)
{
    // Places come back as fractions from 0 to 1. Spaces around points and after the comma are
    // optional, and named levels such as "high" work as pitches here too.
    const std::vector<ContourPoint> points = read_contour(" (0%,+20Hz) (50%, +3st)(100%,high) ");
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0], (ContourPoint{0.0, pitch(std::nullopt, 0.0, 20.0)}));
    EXPECT_EQ(points[1], (ContourPoint{0.5, pitch(std::nullopt, 3.0, 0.0)}));
    EXPECT_EQ(points[2], (ContourPoint{1.0, pitch(std::nullopt, 3.0, 0.0)}));
    // One bad point refuses the whole contour. A place needs its percent sign and must lie within
    // 0 to 100, and "2st" fails for want of a sign, as it does in read_pitch.
    for (const std::string text : {"", "(0%,+2st", "(0,+2st)", "(101%,+2st)", "(-1%,+2st)", "(50%)", "(50%,2st)",
                                   "x(0%,+2st)", "(0%,+2st) junk"})
        EXPECT_THROW(read_contour(text), std::invalid_argument) << text;
}

TEST(MarkupValues, ReadsBreakTimesAndStrengths)
{
    EXPECT_EQ(read_break_time("250ms"), 250u);
    EXPECT_EQ(read_break_time("1.5s"), 1500u);
    // 0.4 ms comes out as no pause at all, which is accepted and is not an error.
    EXPECT_EQ(read_break_time("0.0004s"), 0u);
    EXPECT_EQ(read_break_time("3600s"), max_break_milliseconds);
    EXPECT_EQ(read_break_time("1e9s"), max_break_milliseconds);
    EXPECT_EQ(read_break_strength("none"), 0u);
    EXPECT_EQ(read_break_strength("x-strong"), 1000u);
    EXPECT_EQ(read_break_strength("medium"), 400u);
    // A time needs its unit and takes no sign, not even a plus.
    for (const std::string text : {"250", "-1s", "+1s", "1 min", "ms", "e9s"})
        EXPECT_THROW(read_break_time(text), std::invalid_argument) << text;
    EXPECT_THROW(read_break_strength("long"), std::invalid_argument);
}

TEST(EmotionCategories, MapsBothVocabulariesToTheEmotionClasses)
{
    for (const char* positive : {"happiness", "Happy", "amused", "pleasure", "content", "loving", "excited"})
        EXPECT_EQ(emotion_class_of_category(positive), EmotionClass::positive) << positive;
    for (const char* negative : {"sadness", "sad", "bored", "BOREDOM", "disappointed"})
        EXPECT_EQ(emotion_class_of_category(negative), EmotionClass::negative) << negative;
    EXPECT_EQ(emotion_class_of_category("neutral"), EmotionClass::neutral);
    // Names must match in full, so an extra letter lands in the other class, as does an empty
    // name.
    for (const char* other : {"anger", "fear", "surprise", "disgust", "worried", "", "happinesss"})
        EXPECT_EQ(emotion_class_of_category(other), EmotionClass::other) << other;
}

} // namespace
} // namespace tts
