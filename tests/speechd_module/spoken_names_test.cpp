/*
 * Checks the words said for single characters and for keys. character_text names blanks and
 * punctuation and can announce capitals, and key_text splits a key name into parts and names each
 * one. Both take a NameLanguage, which name_language derives from a language tag, with English for
 * whatever is not Catalan.
 */
#include "speechd_module/spoken_names.h"

#include <gtest/gtest.h>

namespace tts::speechd {
namespace {

TEST(CharacterText, NamesBlanksAndPunctuationAndMarksCapitals)
{
    struct Case {
        std::string character;
        CapitalsMode capitals;
        NameLanguage language;
        std::string said;
    };
    // The blank may come as itself or as the word "space". Only CapitalsMode::spell announces a
    // capital; "é" is lower case, so it passes unchanged even then.
    const std::vector<Case> cases = {
        {" ", CapitalsMode::none, NameLanguage::english, "space"},
        {"space", CapitalsMode::none, NameLanguage::english, "space"},
        {" ", CapitalsMode::none, NameLanguage::catalan, "espai"},
        {"?", CapitalsMode::none, NameLanguage::english, "question"},
        {".", CapitalsMode::none, NameLanguage::catalan, "punt"},
        {"a", CapitalsMode::spell, NameLanguage::english, "a"},
        {"A", CapitalsMode::none, NameLanguage::english, "A"},
        {"A", CapitalsMode::spell, NameLanguage::english, "capital A"},
        {"A", CapitalsMode::spell, NameLanguage::catalan, "majúscula A"},
        {"é", CapitalsMode::spell, NameLanguage::english, "é"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(character_text(c.character, c.capitals, c.language), c.said) << c.character;
}

TEST(KeyText, SsipKeyNamesAsWords)
{
    struct Case {
        std::string key;
        NameLanguage language;
        std::string said;
    };
    // An underscore separates parts unless it is the key itself: "_" alone is named, and "shift__"
    // is shift, a separator and the underscore key. In the same way "kp--" is the keypad prefix
    // "kp-" followed by the key "-". Names without a special word, such as "f5", are said as they
    // are.
    const std::vector<Case> cases = {
        {"a", NameLanguage::english, "a"},
        {"shift_a", NameLanguage::english, "shift a"},
        {"control_alt_delete", NameLanguage::english, "control alt delete"},
        {"kp-enter", NameLanguage::english, "keypad enter"},
        {"kp--", NameLanguage::english, "keypad dash"},
        {"f5", NameLanguage::english, "f5"},
        {"space", NameLanguage::english, "space"},
        {"_", NameLanguage::english, "underscore"},
        {"shift__", NameLanguage::english, "shift underscore"},
        {"double-quote", NameLanguage::english, "double quote"},
        {"prior", NameLanguage::english, "page up"},
        {"enter", NameLanguage::catalan, "retorn"},
        {"shift_tab", NameLanguage::catalan, "majúscules tabulador"},
    };
    // With CapitalsMode::none no part can gain a word for capitals.
    for (const Case& c : cases)
        EXPECT_EQ(key_text(c.key, CapitalsMode::none, c.language), c.said) << c.key;
}

TEST(NameLanguage, CatalanOnlyForCatalanTags)
{
    EXPECT_EQ(name_language("ca"), NameLanguage::catalan);
    EXPECT_EQ(name_language("ca-ES"), NameLanguage::catalan);
    EXPECT_EQ(name_language("ca_ES"), NameLanguage::catalan);
    // "ca" must be the whole tag or be followed by a separator, so the prefix of "cat" is not
    // enough.
    EXPECT_EQ(name_language("cat"), NameLanguage::english);
    EXPECT_EQ(name_language("en"), NameLanguage::english);
    EXPECT_EQ(name_language(""), NameLanguage::english);
}

} // namespace
} // namespace tts::speechd
