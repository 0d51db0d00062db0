/*
 * Checks the shaping of text whose words or symbol runs are too long. Runs of ASCII symbols are
 * shortened first, then words over the bound are cut into pieces joined by a comma and a blank.
 * The origins tell, for each token of the cut text, which token of the input it came from, so they
 * must agree with the cutting in number and order. The tests build their texts from the two
 * bounds, so most expectations follow if a bound changes.
 */
#include "transcription/long_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tts {
namespace {

// Repeats a whole string, which multi-byte characters need because std::string(count, char)
// repeats a single byte.
std::string repeated(const std::string& piece, std::size_t count)
{
    std::string text;
    for (std::size_t k = 0; k < count; ++k)
        text += piece;
    return text;
}

TEST(LongWords, RunsLongerThanTheBoundAreCutIntoPiecesOfTheBound)
{
    const std::size_t bound = max_word_characters;
    const std::string word(bound, 'a');
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"short words", "Hello world.", "Hello world."},
        {"a word of the bound", word + " " + word, word + " " + word},
        {"one character over", word + "b", word + ", b"},
        {"several pieces", repeated(word, 3) + "xy", word + ", " + word + ", " + word + ", xy"},
        {"every blank ends a run", word + "\t" + word + "\n" + word + "c",
         word + "\t" + word + "\n" + word + ", c"},
        // Characters, not bytes: two-byte letters are never split.
        {"two-byte letters", repeated("é", bound + 1), repeated("é", bound) + ", é"},
        {"four-byte characters", repeated("😀", bound) + "x", repeated("😀", bound) + ", x"},
        {"empty", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cut_long_words(c.text), c.expected) << c.name;
}

// One word without a blank, so every break in the result comes from the cutting.
TEST(LongWords, AWordOfTheLongestTextBecomesPiecesNoneOverTheBound)
{
    const std::string text(16384, 'k');
    const std::string cut = cut_long_words(text);
    std::size_t run = 0;
    std::size_t letters = 0;
    for (const char byte : cut) {
        if (byte == ' ') {
            run = 0;
            continue;
        }
        // The comma added at a cut is left out of the piece's length, which may already equal the
        // bound.
        if (byte == ',')
            continue;
        ++letters;
        // ASSERT stops at the first piece that is too long, where EXPECT would report every
        // further letter.
        ASSERT_LE(++run, max_word_characters);
    }
    // Cutting may add separators but must not lose or repeat a letter.
    EXPECT_EQ(letters, text.size());
}

TEST(LongWords, EachPieceOfACutWordMapsBackToItsWord)
{
    const std::string word(max_word_characters, 'a');
    struct Case {
        const char* name;
        std::string text;
        // Indexes count from 0 and belong to tokens, so leading, trailing and doubled blanks take
        // none.
        std::vector<int> origins;
    };
    // With 100 exclamation marks inside a long word, 8 are kept; these and the b are 9 characters
    // past the bound, which makes one further piece and the origins 0, 0.
    const std::vector<Case> cases = {
        {"nothing cut", "One two  three.", {0, 1, 2}},
        {"a word in three pieces between two", "Say " + word + word + "x now", {0, 1, 1, 1, 2}},
        {"a word of exactly the bound", word + " end", {0, 1}},
        {"leading and trailing blanks", "  " + word + "é\n", {0, 0}},
        // A shortened run of symbols is cut (or not) as it is sent.
        {"a long symbol run between words", "a " + std::string(100, '\\') + " b", {0, 1, 2}},
        {"a long symbol run inside a long word", word + std::string(100, '!') + "b", {0, 0}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cut_token_origins(c.text), c.origins) << c.name;
        // As many origins as the cut text has tokens.
        std::size_t tokens = 0;
        bool in_token = false;
        for (const char byte : cut_long_words(c.text)) {
            const bool blank = byte == ' ' || byte == '\t' || byte == '\n';
            // Adds one at the first byte of each token, where a non-blank follows a blank or the
            // start of the text.
            tokens += !blank && !in_token;
            in_token = !blank;
        }
        EXPECT_EQ(tokens, c.origins.size()) << c.name;
    }
}

TEST(LongWords, RunsOfSymbolsAreShortenedAndOrdinaryTextIsLeftAsItIs)
{
    const std::string kept(max_symbol_run, '\\');
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // The mixed case fixes the bound at 8: ten pairs of backslash and slash shrink to four, since
    // different symbols belong to the same run.
    const std::vector<Case> cases = {
        {"ordinary text", "Wait... \"Really?!\" (yes) -- it's 3.5% + $20, isn't it?",
         "Wait... \"Really?!\" (yes) -- it's 3.5% + $20, isn't it?"},
        {"a run of the bound", "a" + kept + "b", "a" + kept + "b"},
        {"the longest text of backslashes", std::string(16384, '\\'), kept},
        {"mixed symbols count together", "x" + repeated("\\/", 10) + "y", "x" + repeated("\\/", 4) + "y"},
        {"letters and digits end a run", repeated("!!!!!!!!!!a", 3) + "9" + std::string(20, '#'),
         repeated(std::string(max_symbol_run, '!') + "a", 3) + "9" + std::string(max_symbol_run, '#')},
        {"blanks end a run, tokens stay", std::string(20, '=') + " " + std::string(3, '='),
         std::string(max_symbol_run, '=') + " " + std::string(3, '=')},
        // Only ASCII symbols: characters of other scripts are never cut.
        {"non-ASCII characters", repeated("—", 20) + repeated("é", 20), repeated("—", 20) + repeated("é", 20)},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shorten_symbol_runs(c.text), c.expected) << c.name;
        // Cutting shortens symbol runs itself, so raw and already shortened text must give the
        // same result.
        EXPECT_EQ(cut_long_words(c.text), cut_long_words(c.expected)) << c.name;
    }
}

} // namespace
} // namespace tts
