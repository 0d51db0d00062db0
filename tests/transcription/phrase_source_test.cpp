// A label sequence known whole, cut into phrases at its pause labels.
#include "transcription/phrase_source.h"

#include <gtest/gtest.h>

namespace tts {
namespace {

// A label whose own phone is pau ends its piece, unless it is the first label; pau as a neighbour,
// as in x-b+pau, cuts nothing. The six labels therefore split into four and two. A sequence
// without a pause stays one piece.
TEST(PhraseSource, PiecesEndAtPausesAfterTheFirstLabel)
{
    const std::string labels = "x-pau+a\nx-a+b\nx-b+pau\nb-pau+c\nx-c+pau\nc-pau+x\n";
    const std::vector<std::string> pieces = phrase_pieces(labels);
    ASSERT_EQ(pieces.size(), 2U);
    EXPECT_EQ(pieces[0], "x-pau+a\nx-a+b\nx-b+pau\nb-pau+c\n");
    EXPECT_EQ(pieces[1], "x-c+pau\nc-pau+x\n");
    EXPECT_EQ(phrase_pieces("x-a+b\nx-b+c\n"), std::vector<std::string>{"x-a+b\nx-b+c\n"});
    EXPECT_TRUE(phrase_pieces("").empty());
}

TEST(PhraseSource, CutPhrasesCountEveryLabelAndHandOutEachPieceOnce)
{
    CutPhrases phrases("x-pau+a\nx-a+pau\na-pau+b\nx-b+pau\n");
    EXPECT_EQ(phrases.label_count(), 4U);
    EXPECT_EQ(phrases.next_phrase(), "x-pau+a\nx-a+pau\na-pau+b\n");
    EXPECT_EQ(phrases.next_phrase(), "x-b+pau\n");
    // The empty string marks the end, and asking again keeps returning it.
    EXPECT_EQ(phrases.next_phrase(), "");
    EXPECT_EQ(phrases.next_phrase(), "");

    CutPhrases nothing("");
    EXPECT_EQ(nothing.label_count(), 0U);
    EXPECT_EQ(nothing.next_phrase(), "");
}

} // namespace
} // namespace tts
