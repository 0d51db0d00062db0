// The demo voices' phone tables and transcriptions written with them: symbols become the
// voice's phones, syllables are cut at marks and between vowels, stress is kept as the
// voice's lexicon writes it, and symbols the voice lacks are named.

#include "transcription/phone_set.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tts {
namespace {

const std::filesystem::path phones_dir = std::filesystem::path(TTS_SOURCE_DIR) / "voices" / "phones";

// A pronunciation as Festival's lexicon writes it: "(t ax) 0 (m aa) 1".
std::string written(const Pronunciation& pronunciation)
{
    std::string text;
    for (const Syllable& syllable : pronunciation) {
        text += text.empty() ? "(" : " (";
        for (std::size_t i = 0; i < syllable.phones.size(); ++i)
            text += (i ? " " : "") + syllable.phones[i];
        text += syllable.stressed ? ") 1" : ") 0";
    }
    return text;
}

class DemoPhoneSets : public testing::Test {
protected:
    const PhoneSet english = PhoneSet::read(phones_dir / "radio.txt");
    const PhoneSet catalan = PhoneSet::read(phones_dir / "upc_catalan.txt");
};

TEST_F(DemoPhoneSets, TranscriptionsBecomeTheVoicesSyllables)
{
    struct Case {
        const PhoneSet& set;
        PhoneAlphabet alphabet;
        std::string transcription;
        std::string syllables;
    };
    const std::vector<Case> cases = {
        // Stress marks start a stressed syllable; the rest is cut before the consonant
        // ahead of each further vowel; affricates and diphthongs are one symbol.
        {english, PhoneAlphabet::ipa, "təˈmɑːtoʊ", "(t ax) 0 (m aa) 1 (t ow) 0"},
        {english, PhoneAlphabet::x_sampa, "t@\"mA:toU", "(t ax) 0 (m aa) 1 (t ow) 0"},
        {english, PhoneAlphabet::ipa, "ʃɪˈvɔːn", "(sh ih) 0 (v ao n) 1"},
        {english, PhoneAlphabet::ipa, "ˈt͡ʃɜːtʃ", "(ch er ch) 1"},
        {english, PhoneAlphabet::ipa, "ˈmɑs.tɚ", "(m aa s) 1 (t er) 0"},
        {english, PhoneAlphabet::ipa, "ˈmɑstɚ", "(m aa s) 1 (t er) 0"},
        // ":" for the length mark, blanks between words, secondary stress as stress.
        {english, PhoneAlphabet::ipa, "ˌnuː ˈjɔrk", "(n uw) 1 (y ao r k) 1"},
        {english, PhoneAlphabet::ipa, "ˈnu: jɔrk", "(n uw) 1 (y ao r k) 0"},
        // Without a stress mark the first syllable is stressed, as Festival does.
        {english, PhoneAlphabet::ipa, "hɛloʊ", "(hh eh) 1 (l ow) 0"},
        {english, PhoneAlphabet::x_sampa, "S", "(sh) 1"},
        // Catalan stresses the vowel's own name; the schwa stays a schwa; glides carry no
        // syllable.
        {catalan, PhoneAlphabet::ipa, "ˈkwatɾə", "(k w a1 t) 1 (r ax) 0"},
        {catalan, PhoneAlphabet::x_sampa, "p@\"4E", "(p ax) 0 (r E1) 1"},
        {catalan, PhoneAlphabet::ipa, "ʎuˈʒi", "(L u) 0 (Z i1) 1"},
        {catalan, PhoneAlphabet::ipa, "ˈtʃikə", "(t S i1) 1 (k ax) 0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(written(c.set.transcribe(c.transcription, c.alphabet)), c.syllables) << c.transcription;
}

TEST_F(DemoPhoneSets, NamesEverySymbolTheVoiceLacksOnce)
{
    struct Case {
        const PhoneSet& set;
        PhoneAlphabet alphabet;
        std::string transcription;
        std::vector<std::string> symbols;
    };
    const std::vector<Case> cases = {
        {english, PhoneAlphabet::ipa, "ʁuʁ", {"ʁ"}},
        {english, PhoneAlphabet::ipa, "ɑ̃xy", {"̃", "x", "y"}},
        {english, PhoneAlphabet::x_sampa, "Ra~", {"R", "~"}},
        {catalan, PhoneAlphabet::ipa, "ˈvaθ", {"v", "θ"}},
    };
    for (const Case& c : cases) {
        try {
            c.set.transcribe(c.transcription, c.alphabet);
            ADD_FAILURE() << c.transcription << " was accepted";
        } catch (const PhoneSymbolError& error) {
            EXPECT_EQ(error.symbols(), c.symbols) << c.transcription;
            EXPECT_NE(std::string(error.what()).find(c.symbols.front()), std::string::npos) << error.what();
        }
    }
    EXPECT_THROW(english.transcribe("ˈ. ", PhoneAlphabet::ipa), std::invalid_argument);
}

TEST(PhoneSet, RefusesMalformedTablesWithTheirLine)
{
    test::TempDir directory;
    struct Case {
        std::string table;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"# comment\n\na vowel - a a\nb vowel - b\n", "table.txt:4: a phone needs 5 columns"},
        {"a vowel - a a\n(x consonant - x x\n", "table.txt:2: phone names are"},
        {"a nasal - a a\n", "table.txt:1: a phone's class is vowel, consonant or glide"},
        {"a vowel - a a\nb consonant - a b\n", "table.txt:2: the symbol a is given twice"},
        {"a vowel - a,,b a\n", "table.txt:1: an empty symbol"},
        {"# nothing\n", "table.txt: holds no phone"},
    };
    for (const Case& c : cases) {
        test::write_file(directory.path() / "table.txt", c.table);
        try {
            PhoneSet::read(directory.path() / "table.txt");
            ADD_FAILURE() << c.table;
        } catch (const std::runtime_error& error) {
            const std::string what = error.what();
            EXPECT_NE(what.find(c.error), std::string::npos) << what;
        }
    }
    EXPECT_THROW(PhoneSet::read(directory.path() / "missing.txt"), std::runtime_error);
}

} // namespace
} // namespace tts
