/*
 * Follows a message from its SSML document to the steps that will be spoken. plan_message turns
 * the document into text, SSML and mark steps in document order, and spoken_text rewrites the
 * words according to the punctuation, spelling and capitals settings. A piece goes as decoded
 * plain text when no markup is left in it, and as escaped SSML otherwise. The tests also cover
 * documents that are refused and text too long for one request.
 */
#include "speechd_module/message_plan.h"

#include <gtest/gtest.h>

namespace tts::speechd {
namespace {

using Kind = SpeechStep::Kind;

TEST(PlanMessage, SpeechDispatchersDocumentIsCutAtItsOwnMarksIntoDecodedText)
{
    const ModuleSettings settings;
    // Both character references stand for é, one decimal and one hexadecimal. The blank after the
    // first mark stays at the head of the second text.
    const std::string document = "<speak>Fish &amp; chips &lt;3 &#233;t&#xE9;.<mark name=\"__spd_id_1\"/> "
                                 "Second one.<mark name=\"__spd_id_2\"/></speak>";
    const std::vector<SpeechStep> expected = {{Kind::text, "Fish & chips <3 été."},
                                              {Kind::mark, "__spd_id_1"},
                                              {Kind::text, " Second one."},
                                              {Kind::mark, "__spd_id_2"}};
    EXPECT_EQ(plan_message(document, settings), expected);
}

TEST(PlanMessage, OtherMarksStayInsideTheirPieceAsEscapedSsml)
{
    const ModuleSettings settings;
    // Only the mark whose name starts with __spd_ cuts here. The piece before it still holds the
    // mark "one", so it stays SSML and gets its own speak element, with the quotes normalised; "E"
    // has no markup left and becomes text.
    const std::string document = "<speak>A &lt;b&gt; <mark name='one'/>c &amp; d<mark name=\"__spd_x\"/>E</speak>";
    const std::vector<SpeechStep> expected = {
        {Kind::ssml, "<speak>A &lt;b&gt; <mark name=\"one\"/>c &amp; d</speak>"},
        {Kind::mark, "__spd_x"},
        {Kind::text, "E"}};
    EXPECT_EQ(plan_message(document, settings), expected);
}

TEST(PlanMessage, MarksWithoutTextBetweenThemNeedNoRequest)
{
    const ModuleSettings settings;
    // With only blanks around it, even the mark "a" becomes a step of its own.
    const std::vector<SpeechStep> expected = {{Kind::mark, "a"}, {Kind::mark, "__spd_1"}};
    EXPECT_EQ(plan_message("<speak> <mark name=\"a\"/>\n<mark name=\"__spd_1\"/> </speak>", settings), expected);
    EXPECT_TRUE(plan_message("<speak>  </speak>", settings).empty());
}

TEST(PlanMessage, OtherMarkupGoesWholeWithItsTextRewritten)
{
    ModuleSettings settings;
    settings.punctuation = PunctuationMode::some;
    // The prosody and break elements keep the document in one piece, so even the __spd_ mark stays
    // inside it. Only character data is rewritten: "+" becomes " plus " between the blanks already
    // there, hence the double blanks.
    const std::string document = "<?xml version=\"1.0\"?><speak><prosody rate=\"slow\">1 + 1 &lt; 3</prosody>"
                                 "<break time=\"1s\"/><mark name=\"__spd_1\"/></speak>";
    const std::vector<SpeechStep> expected = {
        {Kind::ssml, "<?xml version=\"1.0\"?><speak><prosody rate=\"slow\">1  plus  1  less than  3</prosody>"
                     "<break time=\"1s\"/><mark name=\"__spd_1\"/></speak>"}};
    EXPECT_EQ(plan_message(document, settings), expected);
}

TEST(PlanMessage, RefusesWhatItCannotRead)
{
    const ModuleSettings settings;
    // The first document ends inside a tag, the second has a mark without a name.
    EXPECT_THROW(plan_message("<speak>text <mark name=\"a\"/", settings), MessageError);
    EXPECT_THROW(plan_message("<speak><mark/>x</speak>", settings), MessageError);
}

TEST(PlanMessage, LongTextIsCutAtBlanksWithinTheServersBound)
{
    const ModuleSettings settings;
    std::string text;
    // Just over three times the bound, so at least three pieces are needed.
    while (text.size() < 3 * request_text_bytes)
        text += "word ";
    const std::vector<SpeechStep> steps = plan_message("<speak>" + text + "</speak>", settings);
    ASSERT_GE(steps.size(), 3u);
    std::string joined;
    for (const SpeechStep& step : steps) {
        EXPECT_EQ(step.kind, Kind::text);
        EXPECT_LE(step.value.size(), request_text_bytes);
        // A cut between "w" and "o" would leave an "o" at the front of the next piece.
        EXPECT_NE(step.value.front(), 'o') << "a word was cut";
        joined += step.value;
    }
    // Joining the pieces gives back every byte, so the blanks at the cuts are kept too.
    EXPECT_EQ(joined, text);
}

TEST(SpokenText, PunctuationModesAndSpelling)
{
    struct Case {
        PunctuationMode punctuation;
        bool spelling;
        std::string language;
        std::string text;
        std::string said;
    };
    // A replaced sign gets a blank on each side, added to those in the text. In the "most" case
    // ";" gives " semicolon; ", then come the original blank and the one before "left paren",
    // three in all. Spelling puts one blank between characters, drops the text's own blanks and
    // names punctuation even in mode none; "í" stays whole although it takes two bytes.
    const std::vector<Case> cases = {
        {PunctuationMode::none, false, "en", "a@b.c, (d)!", "a@b.c, (d)!"},
        {PunctuationMode::some, false, "en", "a@b.c, (d)!", "a at b.c, (d)!"},
        {PunctuationMode::most, false, "en", "a@b; (d)!", "a at b semicolon;   left paren d right paren !"},
        {PunctuationMode::all, false, "en", "a, b!", "a comma,  b exclamation! "},
        {PunctuationMode::all, false, "ca", "a, b?", "a coma,  b interrogant? "},
        {PunctuationMode::none, true, "en", "Hi, yo", "H i comma y o"},
        {PunctuationMode::none, true, "ca", "sí.", "s í punt"},
    };
    for (const Case& c : cases) {
        ModuleSettings settings;
        settings.punctuation = c.punctuation;
        settings.spelling = c.spelling;
        settings.language = c.language;
        EXPECT_EQ(spoken_text(c.text, settings), c.said) << c.text;
    }
    // Capitals are announced per letter, so only the "A" gets the word.
    ModuleSettings capitals;
    capitals.spelling = true;
    capitals.capitals = CapitalsMode::spell;
    EXPECT_EQ(spoken_text("Ab", capitals), "capital A b");
}

} // namespace
} // namespace tts::speechd
