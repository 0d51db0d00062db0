// Pronunciation lexicons: each lexeme's graphemes with its first pronunciation, the
// phoneme's own alphabet before the lexicon's, and malformed or unsafe documents refused
// with their line.

#include "markup/pls_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tts {
namespace {

constexpr std::string_view header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                    "<lexicon version=\"1.0\" xmlns=\"http://www.w3.org/2005/01/pronunciation-lexicon\"\n"
                                    "         alphabet=\"ipa\" xml:lang=\"en-US\">\n";

// Three lexemes cover the choices the reader makes: several graphemes with two phonemes, an alias
// standing before a phoneme, and a phoneme that names its own alphabet.
TEST(PlsReader, GivesEachLexemeItsFirstPronunciation)
{
    // The example and meta elements are there to show that they add neither a lexeme nor an error.
    const PlsLexicon lexicon = read_pls(std::string(header) +
                                            "  <lexeme>\n"
                                            "    <grapheme>Siobhan</grapheme><grapheme>Shivaun</grapheme>\n"
                                            "    <phoneme>ʃɪˈvɔːn</phoneme>\n"
                                            "    <phoneme>ʃəˈvɔn</phoneme>\n"
                                            "  </lexeme>\n"
                                            "  <lexeme><grapheme> W3C </grapheme>\n"
                                            "    <alias>World Wide Web Consortium</alias><phoneme>x</phoneme></lexeme>\n"
                                            "  <lexeme><grapheme>tomato</grapheme><example>a tomato</example>\n"
                                            "    <phoneme alphabet=\"x-sampa\">t@\"mA:toU</phoneme></lexeme>\n"
                                            "  <meta name=\"x\" content=\"y\"/>\n"
                                            "</lexicon>\n",
                                        "names.pls");
    EXPECT_EQ(lexicon.language, "en-US");
    // Fatal on a mismatch, because the indexing below would otherwise run past the end.
    ASSERT_EQ(lexicon.lexemes.size(), 3U);
    const PlsLexeme& first = lexicon.lexemes[0];
    EXPECT_EQ(first.graphemes, (std::vector<std::string>{"Siobhan", "Shivaun"}));
    EXPECT_EQ(first.kind, PlsLexeme::Kind::phoneme);
    EXPECT_EQ(first.text, "ʃɪˈvɔːn");
    EXPECT_EQ(first.alphabet, "ipa");
    EXPECT_EQ(first.line, 6U);
    const PlsLexeme& alias = lexicon.lexemes[1];
    // The blanks around W3C inside the grapheme are trimmed.
    EXPECT_EQ(alias.graphemes, std::vector<std::string>{"W3C"});
    // The alias wins here because it comes first in the lexeme; the phoneme x after it is dropped.
    EXPECT_EQ(alias.kind, PlsLexeme::Kind::alias);
    EXPECT_EQ(alias.text, "World Wide Web Consortium");
    EXPECT_EQ(alias.line, 10U);
    const PlsLexeme& own_alphabet = lexicon.lexemes[2];
    EXPECT_EQ(own_alphabet.alphabet, "x-sampa");
    EXPECT_EQ(own_alphabet.text, "t@\"mA:toU");
}

TEST(PlsReader, RefusesMalformedDocumentsWithTheirLine)
{
    struct Case {
        std::string document;
        std::string error;
    };
    const std::vector<Case> cases = {
        {std::string(header) + "  <lexeme><grapheme>a</grapheme>\n  <phoneme>a</phoneme>\n", "names.pls:6: no element found"},
        {std::string(header) + "  <lexeme>\n    <phoneme>a</phoneme>\n  </lexeme>\n</lexicon>\n",
         "names.pls:4: a lexeme without a grapheme"},
        {std::string(header) + "\n  <lexeme><grapheme>a</grapheme></lexeme>\n</lexicon>\n",
         "names.pls:5: a lexeme without a phoneme or an alias"},
        {"<lexicon version=\"1.0\">\n</lexicon>\n", "names.pls:1: <lexicon> without an alphabet"},
        {"<speak alphabet=\"ipa\"/>", "names.pls:1: the root element must be <lexicon>"},
        {"<!DOCTYPE lexicon [<!ENTITY x SYSTEM \"/etc/passwd\">]>\n<lexicon alphabet=\"ipa\">&x;</lexicon>",
         "names.pls:1: document type declarations are not allowed"},
    };
    for (const Case& c : cases) {
        try {
            read_pls(c.document, "names.pls");
            ADD_FAILURE() << c.document;
        } catch (const std::runtime_error& error) {
            // Only the start of the message is compared, so the reader may add detail after the
            // expected text.
            EXPECT_EQ(std::string(error.what()).substr(0, c.error.size()), c.error) << error.what();
        }
    }
}

} // namespace
} // namespace tts
