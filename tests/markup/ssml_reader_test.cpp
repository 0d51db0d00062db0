/*
 * Feeds small SSML and EmotionML documents to the reader and checks the plain text it produces
 * together with what it hangs on that text: marks, breaks, spans of settings and pronunciations.
 * Those refer to the text by byte offsets, so the tests mostly check a position by cutting the
 * text there and comparing words. Refused documents must throw a MarkupError, whose message is
 * compared by its beginning. The last tests push documents to the limits on elements, pauses and
 * bytes, and check that nested entities are turned down quickly.
 */
#include "markup/ssml_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace tts {
namespace {

// Builds the expected value in one expression. Semitones and hertz are separate parts because a
// relative pitch can carry both at once.
MarkupPitch pitch(std::optional<double> base_hz, double semitones, double hertz) { return {base_hz, semitones, hertz}; }

// Bytes allowed for spoken text and transcriptions together. It is far above what the small
// documents here need, so they are not refused for length; the test of the bounds passes 100
// instead.
constexpr std::size_t text_limit = 16384;

SpokenMarkup read(const std::string& body) { return read_ssml("<speak>" + body + "</speak>", text_limit); }

// The text each span covers, in order.
std::vector<std::string> span_texts(const SpokenMarkup& markup)
{
    std::vector<std::string> texts;
    // Spans are half-open, from begin up to but not including end, and count bytes rather than
    // characters.
    for (const auto& span : markup.spans)
        texts.push_back(markup.text.substr(span.begin, span.end - span.begin));
    return texts;
}

// The text from `offset` on.
std::string after(const SpokenMarkup& markup, std::size_t offset) { return markup.text.substr(offset); }

TEST(SsmlReader, SpeaksTheTextWithBlanksFoldedAndSentencesClosed)
{
    struct Case {
        std::string body;
        std::string text;
    };
    // A sentence gets a full stop only where it lacks a closing mark: One gains it, Two! does not.
    // Spelled letters are parted by blanks and ASCII ones are capitalised, while the accented ones
    // stay as they are. A blank is also put between an element's words and text that follows
    // directly, as in Web consortium. Markup characters from entities or CDATA are plain text.
    const std::vector<Case> cases = {
        {"  Hello \n\t world.  ", "Hello world."},
        {"<p><s>One</s><s>Two!</s></p><p>Three</p>", "One. Two! Three."},
        {"It's &lt;5&gt; &amp; &#233;t&#xE9;", "It's <5> & été"},
        {"<say-as interpret-as=\"characters\">abc</say-as>d", "A B C d"},
        {"<say-as interpret-as=\"spell-out\">été</say-as>", "é T é"},
        {"<say-as interpret-as=\"digits\">1 23</say-as>", "1 2 3"},
        {"<say-as interpret-as=\"date\">1/2/2000</say-as>", "1/2/2000"},
        {"The <sub alias=\"World Wide Web\">WWW</sub>consortium", "The World Wide Web consortium"},
        {"<audio src=\"x.wav\">fallback<desc>a bell</desc></audio> <phoneme ph=\"t@\">tomato</phoneme>",
         "fallback tomato"},
        {"<meta name=\"a\" content=\"b\"/><unknown>spoken</unknown> <x:y xmlns:x=\"urn:z\">too</x:y>", "spoken too"},
        {"<!-- no --><?pi no?>yes<![CDATA[ <b> ]]>", "yes <b>"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read(c.body).text, c.text) << c.body;
}

// Marks and breaks point at the start of the word that follows, past any blank, so a listener to
// the offsets meets them just before that word.
TEST(SsmlReader, PlacesMarksAndBreaksBeforeTheNextWord)
{
    // In the resulting text Hello starts at 0, big at 6 and world at 10. The last two breaks and
    // the mark named end have no word after them.
    const SpokenMarkup markup = read("<mark name=\"m0\"/>Hello <mark name=\"m1\"/> big <break time=\"300ms\"/>"
                                     "<mark name='m2'/>world<break strength=\"strong\"/><break/><mark name=\"end\"/>");
    EXPECT_EQ(markup.text, "Hello big world");
    ASSERT_EQ(markup.marks.size(), 4u);
    EXPECT_EQ(markup.marks[0].name, "m0");
    EXPECT_EQ(after(markup, markup.marks[0].offset), "Hello big world");
    EXPECT_EQ(after(markup, markup.marks[1].offset), "big world");
    EXPECT_EQ(after(markup, markup.marks[2].offset), "world");
    // With no word left, the offset equals the size of the text, one past its last byte. Code that
    // uses offsets must accept that value.
    EXPECT_EQ(markup.marks[3].offset, markup.text.size());
    ASSERT_EQ(markup.breaks.size(), 3u);
    EXPECT_EQ(after(markup, markup.breaks[0].offset), "world");
    EXPECT_EQ(markup.breaks[0].milliseconds, 300u);
    // A strength stands for a fixed length, 700 ms for strong, and a break with no attributes
    // lasts 400 ms. Neighbouring breaks stay separate entries and are not summed.
    EXPECT_EQ(markup.breaks[1].milliseconds, 700u);
    EXPECT_EQ(markup.breaks[2].milliseconds, 400u);
    EXPECT_EQ(markup.breaks[2].offset, markup.text.size());
}

// Settings of nested elements combine on the way in, and the outer ones come back when an element
// closes.
TEST(SsmlReader, GivesEachPartItsCombinedSettings)
{
    const SpokenMarkup markup =
        read("Plain <prosody rate=\"slow\" pitch=\"+2st\">slow <prosody rate=\"50%\" pitch=\"+10Hz\" volume=\"silent\">"
             "slower</prosody> slow</prosody> <emphasis>strong</emphasis> plain "
             "<voice name=\"ona\"><lang xml:lang=\"ca\">Bon dia</lang></voice>");
    // The blank between two parts belongs to the span before it, even where it was written after
    // the closing tag, as with slower. The spans together cover the text without gaps.
    EXPECT_EQ(span_texts(markup), (std::vector<std::string>{"Plain ", "slow ", "slower ", "slow ", "strong ",
                                                            "plain ", "Bon dia"}));
    const auto& spans = markup.spans;
    ASSERT_EQ(spans.size(), 7u);
    EXPECT_EQ(spans[0].settings, SpanSettings{});
    EXPECT_DOUBLE_EQ(spans[1].settings.rate, 0.75);
    EXPECT_DOUBLE_EQ(spans[1].settings.pitch.semitones, 2.0);
    // Rates multiply: slow is 0.75, and 50% of that is 0.375.
    EXPECT_DOUBLE_EQ(spans[2].settings.rate, 0.375);
    // The inner +10Hz does not replace the outer +2st. Each unit adds up on its own, which leaves
    // 2 semitones and 10 hertz side by side.
    EXPECT_EQ(spans[2].settings.pitch, pitch(std::nullopt, 2.0, 10.0));
    EXPECT_DOUBLE_EQ(spans[2].settings.volume, 0.0);
    // Leaving the inner prosody restores rate, pitch and volume exactly.
    EXPECT_EQ(spans[3].settings, spans[1].settings);
    // An emphasis without a level slows the words to 0.9 and raises them by 1.5 semitones.
    EXPECT_DOUBLE_EQ(spans[4].settings.rate, 0.9);
    EXPECT_DOUBLE_EQ(spans[4].settings.pitch.semitones, 1.5);
    EXPECT_EQ(spans[5].settings, SpanSettings{});
    EXPECT_EQ(spans[6].settings.voice, "ona");
    EXPECT_EQ(spans[6].settings.language, "ca");
    // Compares addresses, not values: the lookup returns a reference into the markup's own spans,
    // so the markup has to outlive it.
    EXPECT_EQ(&settings_at(markup, markup.text.find("slower")), &spans[2].settings);
    // The offset at the end of the text resolves to the last span, which matters for marks and
    // breaks placed there.
    EXPECT_EQ(&settings_at(markup, markup.text.size()), &spans[6].settings);
}

TEST(SsmlReader, NestedValuesCombineWithinTheSameBoundsAsSingleOnes)
{
    // Thirteen nested x-slow rates would slow the words 8192 times; nested pitches and
    // volumes would add up past what a single value may say.
    std::string document;
    // Both loops must run the same number of times, or the document would fail as badly nested
    // before any value is combined.
    for (int level = 0; level < 13; ++level)
        document += "<prosody rate=\"x-slow\" pitch=\"+10st\" volume=\"x-loud\">";
    document += "deep";
    for (int level = 0; level < 13; ++level)
        document += "</prosody>";
    document += " <prosody rate=\"x-fast\"><prosody rate=\"x-fast\"><prosody rate=\"x-fast\">quick</prosody>"
                "</prosody></prosody> <prosody volume=\"silent\"><prosody volume=\"x-loud\">hush</prosody></prosody>";
    const SpokenMarkup markup = read(document);
    ASSERT_EQ(span_texts(markup), (std::vector<std::string>{"deep ", "quick ", "hush"}));
    // The product of the thirteen halvings is held at 0.25, the slowest rate.
    EXPECT_DOUBLE_EQ(markup.spans[0].settings.rate, 0.25);
    // Thirteen times 10 semitones would be 130; the sum is held at 24.
    EXPECT_DOUBLE_EQ(markup.spans[0].settings.pitch.semitones, 24.0);
    // The volume is an amplitude factor, and the cap of 12 dB comes to about 3.98. The small
    // tolerance allows for rounding in the conversion from decibels.
    EXPECT_NEAR(markup.spans[0].settings.volume, std::pow(10.0, 12.0 / 20.0), 1e-12);
    EXPECT_DOUBLE_EQ(markup.spans[1].settings.rate, 4.0);
    // Silence is a factor of zero, so a louder element inside it cannot bring the words back.
    EXPECT_DOUBLE_EQ(markup.spans[2].settings.volume, 0.0);
}

// An EmotionML document is read as one when either kind is taken.
TEST(SsmlReader, ReadsEitherKindByItsRootWhenAskedForMarkup)
{
    EXPECT_EQ(read_markup("<speak>Hello.</speak>", text_limit).text, "Hello.");
    const SpokenMarkup emotion = read_markup("<emotionml xmlns=\"http://www.w3.org/2009/10/emotionml\">"
                                             "<emotion><category name=\"happiness\"/>Glad.</emotion></emotionml>",
                                             text_limit);
    ASSERT_EQ(emotion.spans.size(), 1u);
    EXPECT_EQ(emotion.spans[0].settings.emotion, "happiness");
    // An error inside an EmotionML document is named as EmotionML's.
    std::string message;
    // If nothing is thrown, the message stays empty and the check of its beginning fails, so no
    // separate failure is needed here.
    try {
        read_markup("<emotionml><emotion>x</emotionml>", text_limit);
    } catch (const MarkupError& error) {
        message = error.what();
    }
    EXPECT_TRUE(message.starts_with("EmotionML: ")) << message;
    // A root that is neither of the two kinds is refused rather than guessed at.
    EXPECT_THROW(read_markup("<p>Hello</p>", text_limit), MarkupError);
}

TEST(SsmlReader, KeepsTheDocumentLanguageAndAContourOverItsWholeExtent)
{
    const SpokenMarkup markup = read_ssml(
        "<speak version=\"1.1\" xmlns=\"http://www.w3.org/2001/10/synthesis\" xml:lang=\"en-US\">"
        "a <prosody contour=\"(0%,+1st) (100%,-1st)\">b <emphasis level=\"reduced\">c</emphasis> d</prosody> e"
        "</speak>",
        text_limit);
    EXPECT_EQ(markup.text, "a b c d e");
    ASSERT_EQ(markup.spans.size(), 5u);
    for (const auto& span : markup.spans)
        EXPECT_EQ(span.settings.language, "en-US");
    // Taken from the span of b, the first one inside the prosody.
    const auto& contour = markup.spans[1].settings.contour;
    ASSERT_TRUE(contour.has_value());
    // The contour keeps its own extent, here bytes 1 to 7, because the emphasis splits the prosody
    // into three spans. Its percentages can then be measured over the whole element; the extent
    // starts at the blank before b, not at b.
    EXPECT_EQ(markup.text.substr(contour->begin, contour->end - contour->begin), " b c d");
    // The span of c inherits the same contour with the same extent, and the reduced emphasis adds
    // its own -1.5 semitones beside it.
    EXPECT_EQ(markup.spans[2].settings.contour, contour);
    EXPECT_DOUBLE_EQ(markup.spans[2].settings.pitch.semitones, -1.5);
    EXPECT_FALSE(markup.spans[4].settings.contour.has_value());
}

TEST(SsmlReader, ReadsEmotionMLCategoriesInsideSsmlAndOnTheirOwn)
{
    // The emotion elements are used here under a prefix bound on the root. The info element lies
    // inside the emotion, yet its text must not reach the speech.
    const SpokenMarkup inside = read_ssml(
        "<speak xmlns:e=\"http://www.w3.org/2009/10/emotionml\">Calm. <e:emotion>"
        "<e:category name=\"happiness\"/>Glad! <e:info>not spoken</e:info></e:emotion> Calm.</speak>",
        text_limit);
    EXPECT_EQ(span_texts(inside), (std::vector<std::string>{"Calm. ", "Glad! ", "Calm."}));
    EXPECT_FALSE(inside.spans[0].settings.emotion.has_value());
    EXPECT_EQ(inside.spans[1].settings.emotion, "happiness");
    EXPECT_FALSE(inside.spans[2].settings.emotion.has_value());

    // The category applies to the whole emotion element, text before it too.
    const SpokenMarkup alone = read_emotionml(
        "<emotionml xmlns=\"http://www.w3.org/2009/10/emotionml\" category-set=\"x\">"
        "<emotion>So <category name=\"sad\"/>sad.</emotion></emotionml>",
        text_limit);
    EXPECT_EQ(alone.text, "So sad.");
    // A single span shows that So, read before the category was known, was given the emotion as
    // well.
    ASSERT_EQ(alone.spans.size(), 1u);
    EXPECT_EQ(alone.spans[0].settings.emotion, "sad");
}

// Each refused document and the start of its message.
TEST(SsmlReader, RefusesDocumentsItCannotSpeakWithTheirPlace)
{
    struct Case {
        std::string document;
        std::string message;
    };
    // Lines and columns count from 1. The unfinished document has 12 characters, so its end is
    // reported at column 13; for the mismatched tag, column 9 is the s after the slash. Errors of
    // the reader itself, such as the bad break time, point at the start of the element. Messages
    // without a place in this table are simply not checked that far.
    const std::vector<Case> cases = {
        {"<speak>Hello", "SSML: no element found at line 1, column 13"},
        {"<speak>\n <p>Hi</s></speak>", "SSML: mismatched tag at line 2, column 9"},
        {"<speak>&nbsp;</speak>", "SSML: undefined entity at line 1, column 8"},
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE speak SYSTEM \"file:///etc/passwd\"><speak/>",
         "SSML: document type declarations are not allowed at line 2"},
        {"<!DOCTYPE l [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]><speak>&b;</speak>",
         "SSML: document type declarations are not allowed at line 1, column 1"},
        {"<p>Hello</p>", "SSML: the root element must be <speak> at line 1, column 1"},
        {"<x:speak xmlns:x=\"urn:other\"/>", "SSML: the root element must be <speak>"},
        {"", "SSML: no element found at line 1, column 1"},
        {"<speak/><speak/>", "SSML: junk after document element"},
        {"<speak><break time=\"soon\"/></speak>", "SSML: invalid break time \"soon\" at line 1, column 8"},
        {"<speak><prosody rate=\"-5\">x</prosody></speak>", "SSML: invalid rate \"-5\""},
        {"<speak><emphasis level=\"loud\">x</emphasis></speak>", "SSML: invalid emphasis level \"loud\""},
        {"<speak><mark/></speak>", "SSML: <mark> without a name"},
        {"<speak><sub>x</sub></speak>", "SSML: <sub> without an alias"},
        {"<speak><phoneme>x</phoneme></speak>", "SSML: <phoneme> without ph at line 1, column 8"},
        {"<speak><phoneme ph=\" \">x</phoneme></speak>", "SSML: <phoneme> without ph"},
        {"<speak><phoneme alphabet=\"x-arpabet\" ph=\"t\">x</phoneme></speak>",
         "SSML: unknown phonetic alphabet \"x-arpabet\" (ipa or x-sampa)"},
        {"<speak>\x01</speak>", "SSML: not well-formed (invalid token)"},
    };
    for (const auto& c : cases) {
        try {
            read_ssml(c.document, text_limit);
            ADD_FAILURE() << "accepted: " << c.document;
        } catch (const MarkupError& error) {
            EXPECT_TRUE(std::string(error.what()).starts_with(c.message)) << c.document << "\n" << error.what();
        }
    }
    // The reader for EmotionML alone does not take an SSML root, unlike the one that accepts
    // either kind.
    EXPECT_THROW(read_emotionml("<speak/>", text_limit), MarkupError);
}

// A pronunciation covers exactly the words of its element: blanks are trimmed and folded, and the
// blank added before a neighbouring word stays outside.
TEST(SsmlReader, GivesPronunciationsToTheWholeWordsTheyEnclose)
{
    // In each row exactly one of the two is set: phones come from a phoneme element, a reading
    // from a say-as.
    struct Expected {
        std::string words;
        std::optional<MarkupPhones> phones;
        std::optional<SayAs> reading;
    };
    struct Case {
        std::string body;
        std::vector<Expected> pronunciations;
    };
    // A phoneme element that names no alphabet is taken as IPA, and the alphabet's name is matched
    // regardless of case, as X-SAMPA below shows.
    const MarkupPhones tomato{PhoneAlphabet::ipa, "təˈmɑːtoʊ"};
    const std::vector<Case> cases = {
        {"a<phoneme ph=\"təˈmɑːtoʊ\">tomato</phoneme>soup", {{"tomato", tomato, std::nullopt}}},
        {"<phoneme alphabet=\"X-SAMPA\" ph=\"nu: jOrk\"> New  York </phoneme>.",
         {{"New York", MarkupPhones{PhoneAlphabet::x_sampa, "nu: jOrk"}, std::nullopt}}},
        {"on <say-as interpret-as=\"date\" format=\"dmy\">18/12/2026</say-as>",
         {{"18/12/2026", std::nullopt, SayAs{"date", {"2026", "12", "18"}}}}},
        // The outer of nested pronunciations holds.
        {"<say-as interpret-as=\"ordinal\"><phoneme ph=\"θɜːd\">3</phoneme></say-as> "
         "<phoneme ph=\"təˈmɑːtoʊ\">x <say-as interpret-as=\"ordinal\">3</say-as></phoneme>",
         {{"3", std::nullopt, SayAs{"ordinal", {"3"}}}, {"x 3", tomato, std::nullopt}}},
        // Contents that do not read as their kind, readings the voice's front end does
        // itself and silent or empty contents give nothing.
        {"<say-as interpret-as=\"date\" format=\"mdy\">soon</say-as> <say-as interpret-as=\"digits\">12</say-as> "
         "<sub alias=\"x\"><phoneme ph=\"t\">y</phoneme></sub> <phoneme ph=\"t\"/>",
         {}},
    };
    for (const auto& c : cases) {
        const SpokenMarkup markup = read(c.body);
        // Fatal, since the loop indexes both lists by the same position.
        ASSERT_EQ(markup.pronunciations.size(), c.pronunciations.size()) << c.body;
        for (std::size_t i = 0; i < c.pronunciations.size(); ++i) {
            const MarkupPronunciation& got = markup.pronunciations[i];
            EXPECT_EQ(markup.text.substr(got.begin, got.end - got.begin), c.pronunciations[i].words) << c.body;
            EXPECT_EQ(got.phones, c.pronunciations[i].phones) << c.body;
            EXPECT_EQ(got.reading, c.pronunciations[i].reading) << c.body;
        }
    }
}

TEST(SsmlReader, BoundsDepthElementsAndText)
{
    std::string deep = "<speak>";
    for (std::size_t i = 0; i < max_markup_depth; ++i)
        deep += "<p>";
    EXPECT_THROW(read_ssml(deep, text_limit), MarkupError);

    // The root counts as an element too: with it, this document holds one more than
    // max_markup_elements.
    std::string many = "<speak>";
    for (std::size_t i = 0; i < max_markup_elements; ++i)
        many += "<mark name=\"m\"/>";
    try {
        read_ssml(many + "</speak>", text_limit);
        ADD_FAILURE() << "too many elements accepted";
    } catch (const MarkupError& error) {
        EXPECT_TRUE(std::string(error.what()).starts_with("SSML: more than 20000 elements")) << error.what();
    }

    // Six breaks of 10 s come to exactly 60000 ms, which is still accepted; the single millisecond
    // added afterwards tips it over. The limit is on the sum, not on one break.
    std::string pauses = "<speak>";
    for (int i = 0; i < 6; ++i)
        pauses += "<break time=\"10s\"/>";
    EXPECT_NO_THROW(read_ssml(pauses + "</speak>", text_limit));
    try {
        read_ssml(pauses + "<break time=\"1ms\"/></speak>", text_limit);
        ADD_FAILURE() << "more than a minute of breaks accepted";
    } catch (const MarkupError& error) {
        EXPECT_TRUE(std::string(error.what()).starts_with("SSML: breaks longer than 60000 ms in all at line 1"))
            << error.what();
    }

    // The limit is inclusive: 100 bytes pass and 101 do not.
    const std::string word(100, 'a');
    EXPECT_NO_THROW(read_ssml("<speak>" + word + "</speak>", 100));
    EXPECT_THROW(read_ssml("<speak>" + word + "b</speak>", 100), MarkupError);
    // Spelling doubles the text; the limit holds for what is spoken.
    EXPECT_THROW(read_ssml("<speak><say-as interpret-as=\"characters\">" + std::string(60, 'a') + "</say-as></speak>",
                           100),
                 MarkupError);
    // A phoneme's transcription counts, as Festival is given it besides the text.
    const std::string phones(50, 't');
    // 50 bytes of transcription and 50 of text fill the limit exactly.
    EXPECT_NO_THROW(read_ssml("<speak><phoneme ph=\"" + phones + "\">" + std::string(50, 'a') + "</phoneme></speak>", 100));
    try {
        // The x alone brings the count to at least 101, though the text by itself would fit
        // easily.
        read_ssml("<speak><phoneme ph=\"" + phones + "\">x</phoneme>" + std::string(50, 'a') + "</speak>", 100);
        ADD_FAILURE() << "text and phonemes over the limit accepted";
    } catch (const MarkupError& error) {
        EXPECT_TRUE(std::string(error.what()).starts_with("SSML: text and phonemes longer than 100 bytes")) << error.what();
    }
}

// Each entity refers ten times to the one before, so nine levels would expand to a thousand
// million copies of lol, about 3 GB of text.
TEST(SsmlReader, RefusesEntityExpansionQuickly)
{
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    std::string previous = "lol";
    for (int level = 1; level < 10; ++level) {
        const std::string name = "lol" + std::to_string(level);
        laughs += "<!ENTITY " + name + " \"";
        for (int i = 0; i < 10; ++i)
            laughs += "&" + previous + ";";
        laughs += "\">";
        // Carries the name to the next level; after the loop it holds lol9, the entity the body
        // refers to.
        previous = name;
    }
    laughs += "]><speak>&" + previous + ";</speak>";
    // A steady clock, so that a change of the system time cannot upset the measurement.
    const auto start = std::chrono::steady_clock::now();
    // A document type declaration is refused on sight, so the entities are never expanded.
    EXPECT_THROW(read_ssml(laughs, text_limit), MarkupError);
    // A hang guard, not a speed goal.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

} // namespace
} // namespace tts
