// Streamed text taken out sentence by sentence, and the voice a synthesize event's voice
// object finds in config.cf.

#include "wyoming/sentence_cutter.h"
#include "wyoming/voice_catalog.h"

#include <boost/property_tree/info_parser.hpp>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace tts {
namespace {

// What take_pieces gives, as one text.
std::string joined(const std::vector<std::string>& pieces)
{
    std::string text;
    for (const std::string& piece : pieces)
        text += piece;
    return text;
}

constexpr std::size_t no_limit = 1 << 20;

TEST(WyomingSentenceCutter, TakesSentencesOnceABlankFollowsTheirEnd)
{
    const struct {
        std::vector<std::string> pieces;
        // What take_pieces gives after each piece.
        std::vector<std::string> taken;
        std::string rest;
    } cases[] = {
        {{"Good mor", "ning. The wea", "ther is fine."}, {"", "Good morning. ", ""}, "The weather is fine."},
        // The end is only known once the next character is a blank.
        {{"Hi.", " There", "! Bye"}, {"", "Hi. ", "There! "}, "Bye"},
        {{"Pi is 3.", "14 or so. "}, {"", "Pi is 3.14 or so. "}, ""},
        {{"\"Really?\" she asked. Yes"}, {"\"Really?\" she asked. "}, "Yes"},
        {{"First line\nSecond"}, {"First line\n"}, "Second"},
        {{"Wait\xE2\x80\xA6 ", "what"}, {"Wait\xE2\x80\xA6 ", ""}, "what"},
        {{"One. Two. Three"}, {"One. Two. "}, "Three"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pieces.front());
        SentenceCutter cutter;
        for (std::size_t k = 0; k < test.pieces.size(); ++k) {
            cutter.add(test.pieces[k]);
            EXPECT_EQ(joined(cutter.take_pieces(no_limit)), test.taken[k]) << k;
        }
        EXPECT_EQ(cutter.take_rest(), test.rest);
        EXPECT_EQ(cutter.pending_bytes(), 0U);
    }
}

TEST(WyomingSentenceCutter, TakesPiecesWithinTheLimitCutAtSentencesThenBlanks)
{
    const struct {
        std::string text;
        std::size_t limit;
        std::vector<std::string> pieces;
        std::string rest;
    } cases[] = {
        // Whole sentences go together while they fit.
        {"One. Two. Three. Four", 12, {"One. Two. ", "Three. "}, "Four"},
        // A text without sentence ends is not held past the limit: cut after a blank.
        {"alpha beta gamma delta epsilon", 12, {"alpha beta ", "gamma delta "}, "epsilon"},
        // A sentence longer than the limit is cut the same way.
        {"alpha beta gamma delta. Next", 13, {"alpha beta ", "gamma delta. "}, "Next"},
        // No blank within the limit: cut at the last whole UTF-8 character that fits.
        {"\xC3\xA0\xC3\xA0\xC3\xA0\xC3\xA0\xC3\xA0\xC3\xA0\xC3\xA0", 5,
         {"\xC3\xA0\xC3\xA0", "\xC3\xA0\xC3\xA0", "\xC3\xA0\xC3\xA0"}, "\xC3\xA0"},
        // Within the limit and unfinished: held for what comes.
        {"Nothing ends here", 40, {}, "Nothing ends here"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        SentenceCutter cutter;
        cutter.add(test.text);
        const std::vector<std::string> pieces = cutter.take_pieces(test.limit);
        EXPECT_EQ(pieces, test.pieces);
        for (const std::string& piece : pieces)
            EXPECT_LE(piece.size(), test.limit);
        EXPECT_EQ(cutter.take_rest(), test.rest);
    }
}

TEST(WyomingVoiceCatalog, FindsVoicesByNameOrLanguageAndListsThem)
{
    std::istringstream text("voice { name slt\n locale en_US\n gender female }\n"
                            "voice { name Ona\n locale ca_ES }\n"
                            "voice { name plain }\n"
                            "voice { name kal\n locale en_GB }\n");
    ConfigTree tree;
    boost::property_tree::read_info(text, tree);
    const struct {
        nlohmann::json voice;
        std::string name;
    } cases[] = {
        {{{"name", "Kal"}}, "kal"},
        {{{"name", "nobody"}}, "nobody"},
        {{{"name", "kal"}, {"language", "ca"}}, "kal"},
        {{{"language", "en_GB"}}, "kal"},
        {{{"language", "en-gb"}}, "kal"},
        {{{"language", "en"}}, "slt"},
        {{{"language", "en_AU"}}, "slt"},
        {{{"language", "ca"}}, "ona"},
        {{{"language", "de_DE"}}, ""},
        {{{"speaker", "x"}}, ""},
        {nullptr, ""},
        {{{"name", 5}, {"language", 7}}, ""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.voice.dump());
        EXPECT_EQ(wyoming_voice_name(tree, test.voice), test.name);
    }
    const nlohmann::json info = wyoming_info(tree);
    const nlohmann::json& voices = info["tts"][0]["voices"];
    ASSERT_EQ(voices.size(), 4U);
    EXPECT_EQ(voices[0]["languages"], nlohmann::json::array({"en_US"}));
    EXPECT_EQ(voices[0]["description"], "slt (en_US, female)");
    EXPECT_EQ(voices[1]["name"], "Ona");
    EXPECT_EQ(voices[2]["languages"], nlohmann::json::array());
    EXPECT_EQ(voices[2]["description"], "plain");
    EXPECT_EQ(info["tts"][0]["supports_synthesize_streaming"], true);
}

} // namespace
} // namespace tts
