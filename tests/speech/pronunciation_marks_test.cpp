// The pronunciations of a marked-up text as marks on the tokens Festival is sent: each
// on the first piece of its words, the rest silent; readings in the voice's encoding;
// phones refused where the voice cannot say them.

#include "speech/pronunciation_marks.h"

#include "support/config_node.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tts {
namespace {

Voice voice(const std::string& entry) { return Voice(TTS_SOURCE_DIR, test::config_node(entry)); }

TEST(PronunciationMarks, GoToTheFirstPieceOfTheirWordsTheRestSilent)
{
    const Voice english = voice("festival { phones voices/phones/radio.txt }");
    const MarkupPronunciation tomato{0, 0, MarkupPhones{PhoneAlphabet::ipa, "təˈmɑːtoʊ"}, std::nullopt};
    const MarkupPronunciation date{0, 0, std::nullopt, SayAs{"date", {"2026", "12", "18"}}};
    // Token 1 is cut into two pieces (after 40 letters), each a token Festival is sent.
    const std::string text = "a " + std::string(45, 'x') + " b c d";
    const std::vector<TokenMark> marks =
        pronunciation_marks(english, text, {{1, 1, &tomato}, {3, 2, &date}});
    ASSERT_EQ(marks.size(), 4U);
    EXPECT_EQ(marks[0].token, 1U);
    EXPECT_EQ(marks[0].kind, TokenMark::Kind::phones);
    EXPECT_EQ(marks[0].phones, (Pronunciation{{{"t", "ax"}, false}, {{"m", "aa"}, true}, {{"t", "ow"}, false}}));
    EXPECT_EQ(marks[1].token, 2U);
    EXPECT_EQ(marks[1].kind, TokenMark::Kind::silent);
    EXPECT_EQ(marks[2].token, 4U);
    EXPECT_EQ(marks[2].kind, TokenMark::Kind::say_as);
    EXPECT_EQ(marks[2].reading, (std::vector<std::string>{"date", "2026", "12", "18"}));
    EXPECT_EQ(marks[3].token, 5U);
    EXPECT_EQ(marks[3].kind, TokenMark::Kind::silent);
}

TEST(PronunciationMarks, ReadingsReachTheFrontEndInItsEncoding)
{
    const Voice catalan = voice("festival { encoding iso-8859-15 }");
    const MarkupPronunciation euros{0, 0, std::nullopt, SayAs{"currency", {"EUR", "3", "", "\u20AC"}}};
    const std::vector<TokenMark> marks = pronunciation_marks(catalan, "3 \u20AC", {{0, 2, &euros}});
    ASSERT_EQ(marks.size(), 2U);
    EXPECT_EQ(marks[0].reading, (std::vector<std::string>{"currency", "EUR", "3", "", "\xA4"}));
}

TEST(PronunciationMarks, PhonesAreRefusedWhereTheVoiceCannotSayThem)
{
    const MarkupPronunciation phones{0, 0, MarkupPhones{PhoneAlphabet::ipa, "ʁu"}, std::nullopt};
    const MarkupPronunciation reading{0, 0, std::nullopt, SayAs{"ordinal", {"3"}}};
    struct Case {
        std::string entry;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"festival { phones voices/phones/radio.txt }", "phonemes the voice cannot say: ʁ"},
        {"festival { script x.scm }", "<phoneme> needs a phone table for this voice"},
        {"transcription_mode rhvoice", "<phoneme> is not supported by RHVoice voices"},
    };
    for (const Case& c : cases) {
        try {
            pronunciation_marks(voice(c.entry), "roux", {{0, 1, &phones}});
            ADD_FAILURE() << c.entry;
        } catch (const FestivalTextError& error) {
            EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
        }
    }
    // RHVoice reads say-as contents as plain text.
    EXPECT_TRUE(pronunciation_marks(voice("transcription_mode rhvoice"), "3", {{0, 1, &reading}}).empty());
}

} // namespace
} // namespace tts
