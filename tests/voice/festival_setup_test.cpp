// A voice entry's lexicons become the Festival commands its processes are sent, in the
// voice's phones and its front end's encoding; a lexicon that cannot be read or said
// fails the load with its file, line and what is wrong.

#include "voice/festival_setup.h"

#include "support/config_node.h"
#include "support/temp_dir.h"
#include "transcription/festival_scheme.h"
#include "voice/voice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tts {
namespace {

// The tables are named from the source root because a relative phones path is looked up in the
// configuration folder, which is a temporary one here.
const std::string phones_dir = std::string(TTS_SOURCE_DIR) + "/voices/phones/";

std::string lexicon(const std::string& lexemes)
{
    return "<lexicon version=\"1.0\" alphabet=\"ipa\"\n"
           "         xmlns=\"http://www.w3.org/2005/01/pronunciation-lexicon\">\n" +
           lexemes + "</lexicon>\n";
}

TEST(FestivalSetup, LexiconsBecomeEntriesInTheVoicesPhonesAndEncoding)
{
    test::TempDir folder;
    test::write_file(folder.path() / "names.pls",
                     lexicon("<lexeme><grapheme>Siobhan</grapheme><grapheme>Shivaun</grapheme>"
                             "<phoneme>ʃɪˈvɔːn</phoneme></lexeme>\n"));
    test::write_file(folder.path() / "more.pls", lexicon("<lexeme><grapheme>plaça</grapheme><alias>pla \"ça\"</alias>"
                                                         "</lexeme>\n"));
    // The relative lexicon name is found in the folder passed in, while the script name is kept as
    // written.
    const FestivalSetup english = read_festival_setup(
        folder.path(), test::config_node("lexicon names.pls\nfestival { script en.scm\n phones " + phones_dir + "radio.txt }"));
    EXPECT_EQ(english.script.path(), "en.scm");
    // Each grapheme of a lexeme gets an entry of its own with the shared pronunciation. The stress
    // mark stands before the v, so the phonemes split there into (sh ih) with stress 0 and (v ao
    // n) with stress 1.
    EXPECT_EQ(english.script.lexicon(),
              "(lex.add.entry (list \"Siobhan\" nil (quote (((sh ih) 0) ((v ao n) 1)))))\n"
              "(lex.add.entry (list \"Shivaun\" nil (quote (((sh ih) 0) ((v ao n) 1)))))\n");
    ASSERT_TRUE(english.phones);
    // The same script without the lexicon is told apart.
    EXPECT_NE(english.script.key(), FestivalScript("en.scm").key());
    // Equal script and lexicon give equal keys even for separately built objects, so the key rests
    // on content alone.
    EXPECT_EQ(english.script.key(), FestivalScript("en.scm", english.script.lexicon()).key());

    // Aliases need the prelude; words and aliases reach a Latin-9 front end in its bytes,
    // quoted as strings.
    const FestivalSetup catalan = read_festival_setup(
        folder.path(), test::config_node("lexicon " + (folder.path() / "more.pls").string() +
                                  "\nfestival { encoding iso-8859-15 }"));
    // The prelude has to stand ahead of the commands that call its functions, hence the check on
    // the start of the text.
    EXPECT_TRUE(catalan.script.lexicon().starts_with(festival_prelude));
    // In Latin-9 the ç is the single byte E7. The literal is split after \xE7 because the
    // following a would otherwise be read as another hex digit. The quotes inside the alias come
    // out escaped with backslashes.
    EXPECT_TRUE(catalan.script.lexicon().ends_with("(text2lab_add_alias \"pla\xE7" "a\" \"pla \\\"\xE7" "a\\\"\")\n"))
        << catalan.script.lexicon();
    EXPECT_FALSE(catalan.phones);
}

TEST(FestivalSetup, ALexiconThatCannotBeReadOrSaidFailsWithItsFileAndLine)
{
    test::TempDir folder;
    const std::string file = (folder.path() / "names.pls").string();
    struct Case {
        std::string document;
        // Only the beginning of the message is compared with this, so a case may stop after the
        // file and line, as the last one does.
        std::string error;
    };
    const std::vector<Case> cases = {
        {lexicon("<lexeme><grapheme>rue</grapheme>\n<phoneme>ʁy</phoneme></lexeme>\n"),
         file + ":4: phonemes the voice cannot say: ʁ, y"},
        {lexicon("<lexeme>\n<grapheme>a</grapheme></lexem>\n"), file + ":4: mismatched tag"},
        {lexicon("<lexeme><grapheme>a</grapheme><phoneme alphabet=\"x-arpabet\">AH</phoneme></lexeme>\n"),
         file + ":3: unknown phonetic alphabet \"x-arpabet\""},
        {lexicon("<lexeme><grapheme>New York</grapheme><phoneme>nuː jɔrk</phoneme></lexeme>\n"),
         file + ":3: a grapheme of other than one word: \"New York\""},
        {lexicon("<lexeme><grapheme>a</grapheme><phoneme>.</phoneme></lexeme>\n"), file + ":3: "},
    };
    const ConfigTree node = test::config_node("lexicon names.pls\nfestival { phones " + phones_dir + "radio.txt }");
    for (const Case& c : cases) {
        test::write_file(file, c.document);
        try {
            read_festival_setup(folder.path(), node);
            // Reached only if the load succeeds. An exception that is not a std::runtime_error is
            // not caught below and fails the test as well.
            ADD_FAILURE() << c.document;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()).substr(0, c.error.size()), c.error) << error.what();
        }
    }
    // From here on the document itself is well formed, so the failures come from what the voice
    // entries name or leave out.
    test::write_file(file, lexicon("<lexeme><grapheme>a</grapheme><phoneme>ə</phoneme></lexeme>\n"));
    // Returns the text "loaded" when nothing is thrown, so an unexpected success shows up as a
    // plain mismatch in the comparison.
    const auto error_of = [&](const std::string& entry) {
        try {
            read_festival_setup(folder.path(), test::config_node(entry));
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
        return std::string("loaded");
    };
    // Without a phone table the phonemes cannot be translated, and the error points to the
    // lexeme's line rather than to the voice entry.
    EXPECT_EQ(error_of("lexicon names.pls"), file + ":3: the voice has no phone table (festival.phones) for its phonemes");
    EXPECT_EQ(error_of("lexicon missing.pls"), (folder.path() / "missing.pls").string() + ": cannot be read");
    EXPECT_EQ(error_of("festival { phones missing.txt }"), (folder.path() / "missing.txt").string() + ": cannot be read");
    // RHVoice voices say words as their own dictionaries do.
    EXPECT_THROW(Voice(folder.path(), test::config_node("transcription_mode rhvoice\nlexicon names.pls")), std::invalid_argument);
}

} // namespace
} // namespace tts
