/*
 * Checks the conversion of UTF-8 text into the bytes sent to Festival, and the lookup of an
 * encoding by its name. A table of named cases pairs each UTF-8 text with its expected ISO-8859-15
 * bytes, and one parameterised test compares them. Two plain tests cover the UTF-8 pass-through
 * and the names accepted or refused.
 */
#include "transcription/festival_encoding.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace tts {
namespace {

using namespace std::string_literals;

struct Case {
    const char* name;
    std::string utf8;
    std::string latin9;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class Iso885915Text : public testing::TestWithParam<Case> {};

TEST_P(Iso885915Text, ConvertsEveryCharacter)
{
    const Case& c = GetParam();
    EXPECT_EQ(festival_text(c.utf8, FestivalEncoding::iso_8859_15), c.latin9);
}

// A valid character without an equivalent gives one blank, however many bytes it takes, while
// malformed input gives one blank for each bad byte: \xed\xa0\x80, \xf4\x90\x80\x80 and \xff after
// the z make 3 + 4 + 1 = 8.
INSTANTIATE_TEST_SUITE_P(
    Texts, Iso885915Text,
    testing::Values(
        Case{"ascii_unchanged", "Bon dia, com va? \"x\" \\ (a) \t\r\n\x7f", "Bon dia, com va? \"x\" \\ (a) \t\r\n\x7f"},
        Case{"empty", "", ""},
        Case{"catalan_letters", "àèéíïòóúüç ÀÈÉÍÏÒÓÚÜÇ", "\xe0\xe8\xe9\xed\xef\xf2\xf3\xfa\xfc\xe7 \xc0\xc8\xc9\xcd\xcf\xd2\xd3\xda\xdc\xc7"},
        Case{"middle_dot_of_geminate_l", "cel·la COL·LEGI", "cel\xb7la COL\xb7LEGI"},
        Case{"latin1_signs_and_letters", "\u00a0¡«»ñÑß¿ÿ", "\xa0\xa1\xab\xbb\xf1\xd1\xdf\xbf\xff"},
        Case{"signs_iso_8859_15_adds", "€ Š š Ž ž Œ œ Ÿ", "\xa4 \xa6 \xa8 \xb4 \xb8 \xbc \xbd \xbe"},
        Case{"latin1_signs_iso_8859_15_dropped", "a¤b¦c¨d´e¸f¼g½h¾i", "a b c d e f g h i"},
        Case{"typographic_apostrophes", "l’home ‘i’", "l'home 'i'"},
        Case{"l_with_middle_dot_letters", "coŀlegi Ŀ", "col\xb7legi L\xb7"},
        Case{"outside_the_encoding_one_blank_each", "a\u2014b\u201cc\u201d 日本 🙂!", "a b c" + std::string(6, ' ') + "!"},
        Case{"c1_controls_become_blanks", "a\u0080b\u009fc", "a b c"},
        Case{"invalid_bytes_become_blanks", "a\xc3(\xe0\x80\xafz\xed\xa0\x80\xf4\x90\x80\x80\xff", "a (   z" + std::string(8, ' ')},
        Case{"cut_sequence_at_the_end", "pla\xc3", "pla "}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(FestivalText, Utf8PassesEveryByteThrough)
{
    // The s suffix makes a std::string first, so the zero byte is appended as a character and does
    // not end the text.
    const std::string text = "àç·€ 日本 \xff\xc3("s + '\0' + "end";
    EXPECT_EQ(festival_text(text, FestivalEncoding::utf8), text);
}

TEST(FestivalEncodingNamed, KnowsTwoNamesInAnyCase)
{
    EXPECT_EQ(festival_encoding_named(default_festival_encoding_name), FestivalEncoding::utf8);
    EXPECT_EQ(festival_encoding_named("UTF-8"), FestivalEncoding::utf8);
    EXPECT_EQ(festival_encoding_named("iso-8859-15"), FestivalEncoding::iso_8859_15);
    EXPECT_EQ(festival_encoding_named("ISO-8859-15"), FestivalEncoding::iso_8859_15);
    // Letter case is forgiven but nothing else: a missing hyphen, a trailing blank or U+2011 in
    // place of an ASCII hyphen is refused.
    for (const std::string name : {"", "utf8", "latin1", "iso-8859-1", "iso-8859-15 ", "iso\u20118859-15"}) {
        SCOPED_TRACE(name);
        try {
            festival_encoding_named(name);
            // FAIL returns from the test, so names after an accepted one are not tried.
            FAIL() << "accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Incorrect Festival encoding");
        }
    }
}

} // namespace
} // namespace tts
