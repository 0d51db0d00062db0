/*
 * Follows the choice of a voice from the server's list to the name requested. parse_server_voices
 * reads the list, offered_voices puts the configured voices in its place when there are some, and
 * choose_voice picks from the result using the settings and the configuration.
 */
#include "speechd_module/voice_choice.h"

#include <gtest/gtest.h>

namespace tts::speechd {
namespace {

const std::vector<OfferedVoice> server = {{"slt", "en-US"}, {"awb", "en-GB"}, {"ona", "ca-ES"}};

TEST(ServerVoices, MaryListAsLanguageTags)
{
    // The underscore becomes a hyphen, the third column is dropped and the blank line is skipped.
    EXPECT_EQ(parse_server_voices("slt en_US female\nawb en_GB male\n\nona ca_ES female\n"), server);
    EXPECT_EQ(parse_server_voices("x und unknown\n"), (std::vector<OfferedVoice>{{"x", "und"}}));
}

TEST(ChooseVoice, SynthesisVoiceThenAddedVoicesThenLanguageThenDefault)
{
    // One configuration has a default and no added voices, the other the reverse, so each fallback
    // shows by itself.
    ModuleConfig plain;
    plain.default_voice = "slt";
    ModuleConfig added;
    added.voices = {{"en", "male1", "awb"}, {"en", "female1", "slt"}, {"ca", "female1", "ona"}};
    struct Case {
        const ModuleConfig* config;
        std::string synthesis_voice, language, voice_type, chosen;
    };
    // "ONA" matches regardless of case but yields the server's spelling. With added voices,
    // "en-US" matches the entries for "en", and an unknown type takes the first of them, awb. A
    // type without a language chooses nothing, and without a default the result is empty.
    const std::vector<Case> cases = {
        {&plain, "ona", "en", "", "ona"},
        {&plain, "ONA", "", "", "ona"},
        {&plain, "nobody", "", "", "slt"},
        {&plain, "", "en-GB", "", "awb"},
        {&plain, "", "en-gb", "", "awb"},
        {&plain, "", "en", "", "slt"},
        {&plain, "", "ca", "", "ona"},
        {&plain, "", "fr", "", "slt"},
        {&added, "", "en", "female1", "slt"},
        {&added, "", "en-US", "child_male", "awb"},
        {&added, "", "ca", "male1", "ona"},
        {&added, "", "", "female1", ""},
    };
    for (const Case& c : cases) {
        ModuleSettings settings;
        settings.synthesis_voice = c.synthesis_voice;
        settings.language = c.language;
        settings.voice_type = c.voice_type;
        EXPECT_EQ(choose_voice(settings, *c.config, offered_voices(*c.config, server)), c.chosen)
            << c.synthesis_voice << "/" << c.language << "/" << c.voice_type;
    }
}

TEST(OfferedVoices, AddedVoicesReplaceTheServersOnce)
{
    ModuleConfig added;
    added.voices = {{"en", "male1", "slt"}, {"en", "female1", "slt"}, {"ca", "female1", "ona"}};
    // slt was added twice but is offered once, under the added tag "en" rather than the server's
    // "en-US"; awb was not added and disappears.
    EXPECT_EQ(offered_voices(added, server), (std::vector<OfferedVoice>{{"slt", "en"}, {"ona", "ca"}}));
    EXPECT_EQ(offered_voices(ModuleConfig{}, server), server);
}

} // namespace
} // namespace tts::speechd
