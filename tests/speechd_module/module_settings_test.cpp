/*
 * Covers the way from a setting's name and text to the numbers used for speech. apply_setting
 * parses one value into ModuleSettings, and duration_factor, pitch_semitones and volume_gain map
 * the stored -100..100 values to synthesis parameters. An unknown name returns false, while a bad
 * value for a known name throws SettingError and leaves the old value in place.
 */
#include "speechd_module/module_settings.h"

#include <gtest/gtest.h>

namespace tts::speechd {
namespace {

TEST(SettingsMapping, RateIsAContinuousDurationFactorWithTheRequiredReach)
{
    EXPECT_DOUBLE_EQ(duration_factor(0), 1.0);
    // A duration factor divides speed: 1/3.5 of the duration is 3.5 times as fast.
    EXPECT_LE(duration_factor(100), 1.0 / 3.5);
    EXPECT_GE(duration_factor(-100), 2.0);
    // Within the server's accepted 0.25..4, strictly faster at every step, no jumps.
    for (int rate = -100; rate < 100; ++rate) {
        EXPECT_GT(duration_factor(rate), duration_factor(rate + 1));
        // Going from 1 to 1/3.5 in 100 steps needs a ratio of about 1.0126 a step, so 1.02 leaves
        // room for the reach but not for a jump.
        EXPECT_LT(duration_factor(rate) / duration_factor(rate + 1), 1.02);
        EXPECT_GE(duration_factor(rate), 0.25);
        EXPECT_LE(duration_factor(rate), 4.0);
    }
}

TEST(SettingsMapping, PitchInSemitonesAndVolumeAsGain)
{
    EXPECT_DOUBLE_EQ(pitch_semitones(0), 0.0);
    // Twelve semitones are one octave; the points checked lie on a line of 0.12 semitones a step.
    EXPECT_DOUBLE_EQ(pitch_semitones(100), 12.0);
    EXPECT_DOUBLE_EQ(pitch_semitones(-50), -6.0);
    EXPECT_DOUBLE_EQ(volume_gain(100), 1.0);
    EXPECT_DOUBLE_EQ(volume_gain(-100), 0.0);
    // The three volume points fit (volume + 100) / 200, so the neutral setting 0 is half gain, not
    // full.
    EXPECT_DOUBLE_EQ(volume_gain(0), 0.5);
}

TEST(ApplySetting, TakesSpeechDispatchersValues)
{
    ModuleSettings settings;
    EXPECT_TRUE(apply_setting(settings, "rate", "-40"));
    EXPECT_TRUE(apply_setting(settings, "pitch", "100"));
    EXPECT_TRUE(apply_setting(settings, "volume", "-100"));
    EXPECT_TRUE(apply_setting(settings, "punctuation_mode", "most"));
    EXPECT_TRUE(apply_setting(settings, "spelling_mode", "on"));
    EXPECT_TRUE(apply_setting(settings, "cap_let_recogn", "spell"));
    EXPECT_TRUE(apply_setting(settings, "voice", "FEMALE1"));
    EXPECT_TRUE(apply_setting(settings, "language", "ca"));
    EXPECT_TRUE(apply_setting(settings, "synthesis_voice", "ona"));
    // Checked after all nine calls, so a setting that overwrote another would show.
    EXPECT_EQ(settings.rate, -40);
    EXPECT_EQ(settings.pitch, 100);
    EXPECT_EQ(settings.volume, -100);
    EXPECT_EQ(settings.punctuation, PunctuationMode::most);
    EXPECT_TRUE(settings.spelling);
    EXPECT_EQ(settings.capitals, CapitalsMode::spell);
    // The voice type is stored in lower case, the form module_config also gives symbolic names.
    EXPECT_EQ(settings.voice_type, "female1");
    EXPECT_EQ(settings.language, "ca");
    EXPECT_EQ(settings.synthesis_voice, "ona");
    // NULL unsets a text setting.
    EXPECT_TRUE(apply_setting(settings, "synthesis_voice", "NULL"));
    EXPECT_TRUE(apply_setting(settings, "language", "NULL"));
    EXPECT_EQ(settings.synthesis_voice, "");
    EXPECT_EQ(settings.language, "");
    // Names of newer speech-dispatchers are left to the caller.
    EXPECT_FALSE(apply_setting(settings, "some_new_setting", "1"));
}

TEST(ApplySetting, RefusesBadValuesAndKeepsTheOldOnes)
{
    // Covers values one past each end, words, trailing characters after a number, and empty text.
    // "1e3" must not pass as 1 or 1000.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"rate", "101"}, {"rate", "-101"}, {"rate", "fast"}, {"rate", "10x"}, {"rate", ""},
        {"pitch", "1e3"}, {"punctuation_mode", "loud"}, {"spelling_mode", "maybe"}, {"cap_let_recogn", "shout"}};
    ModuleSettings settings;
    for (const auto& [name, value] : bad)
        EXPECT_THROW(apply_setting(settings, name, value), SettingError) << name << "=" << value;
    // All the refused values went to one object, which must still hold its defaults.
    EXPECT_EQ(settings.rate, 0);
    EXPECT_EQ(settings.punctuation, PunctuationMode::none);
}

} // namespace
} // namespace tts::speechd
