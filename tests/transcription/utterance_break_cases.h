/*
 * Holds one table of input texts, each paired with the pieces expected from it, for the tests that
 * walk it. The pieces are substrings of the text in their order, with the blanks between them left
 * out and the closing punctuation kept. The table is built on the first call and then shared by
 * reference.
 */
#pragma once
// Texts and the utterances Festival's text-to-speech mode cuts them into: what
// utterance_spans must give, and what Festival itself gives (utterance_breaks_test checks
// the first, festival_utterances_test the second).

#include <string>
#include <vector>

namespace tts::test {

// Says which tokenizer settings a text was written for. utterance_spans takes no such choice, so
// one set of rules must give the expected cuts of both kinds.
enum class FrontEnd {
    // The English demo voice's (Festival's own tokenizer settings).
    english,
    // festival-ca's Catalan one, whose text goes to Festival in ISO-8859-15.
    catalan,
};

struct UtteranceCase {
    const char* name;
    FrontEnd front_end;
    std::string text;
    // Empty when the text holds nothing to say, as with white space only.
    std::vector<std::string> utterances;
};

// The result keeps the blank behind the last piece: repeated("word ", 2) is "word word ". Expected
// utterances carry no such blank, so they ask for one repetition fewer and add a bare "word".
inline std::string repeated(const std::string& piece, std::size_t count)
{
    std::string text;
    for (std::size_t k = 0; k < count; ++k)
        text += piece;
    return text;
}

inline const std::vector<UtteranceCase>& utterance_cases()
{
    static const std::string word = "word ";
    // Neighbouring cases pin down close distinctions. "Fig." before two blanks and a capital ends
    // an utterance, while "Dr." before one blank does not. The 450 words without punctuation are
    // cut after 200, 400 and 450 words, hence 199 repetitions plus "word" twice, then 49 plus
    // "word". The Catalan literals are split before "Com" because a hex escape takes in every hex
    // digit that follows, and the C would become part of \xBF.
    static const std::vector<UtteranceCase> cases = {
        {"sentence ends", FrontEnd::english, "Hello world. How are you? I am fine!",
         {"Hello world.", "How are you?", "I am fine!"}},
        {"abbreviations before a blank", FrontEnd::english,
         "Mr. Smith met Dr. Jones at 5 p.m. on Monday. They talked. Apples, pears, etc. are fruit.",
         {"Mr. Smith met Dr. Jones at 5 p.m. on Monday.", "They talked.", "Apples, pears, etc. are fruit."}},
        {"an abbreviation before two blanks and a capital", FrontEnd::english, "See Fig.  Two shows it.",
         {"See Fig.", "Two shows it."}},
        {"a period before a small letter", FrontEnd::english, "It ended at midnight. then it began.",
         {"It ended at midnight. then it began."}},
        {"numbers with points", FrontEnd::english,
         "It costs 3.50 dollars. It weighs 2.5. Then chapter 5. Next we go.",
         {"It costs 3.50 dollars.", "It weighs 2.5. Then chapter 5.", "Next we go."}},
        {"quotes", FrontEnd::english, "He said \"Stop.\" She did. \"Why?\" he asked. 'Fine.' and on.",
         {"He said \"Stop.\"", "She did.", "\"Why?\"", "he asked.", "'Fine.'", "and on."}},
        {"ellipses", FrontEnd::english, "Wait... what now? Well\xE2\x80\xA6 fine.",
         {"Wait...", "what now?", "Well\xE2\x80\xA6 fine."}},
        {"initials with a comma", FrontEnd::english, "The U.S.S.R., then Europe.",
         {"The U.S.S.R., then Europe."}},
        {"colons, semicolons and dashes", FrontEnd::english, "Note: this; that -- and the other.",
         {"Note:", "this;", "that --", "and the other."}},
        {"line feeds", FrontEnd::english, "A title\n\nThe body text\nhas lines\r\n \r\nand ends",
         {"A title", "The body text\nhas lines", "and ends"}},
        {"blanks around", FrontEnd::english, "  Done.  two.\t", {"Done.", "two."}},
        {"white space only", FrontEnd::english, " \n\t ", {}},
        {"text without punctuation", FrontEnd::english, repeated(word, 450),
         {repeated(word, 199) + "word", repeated(word, 199) + "word", repeated(word, 49) + "word"}},
        {"a sentence over the long-word and symbol-run limits", FrontEnd::english,
         "Stop" + std::string(50, '!') + " now. " + std::string(60, 'K') + " is long" + std::string(30, '\\') +
             " here. The end.",
         {"Stop" + std::string(50, '!'), "now.", std::string(60, 'K') + " is long" + std::string(30, '\\') + " here.",
          "The end."}},
        {"Catalan opening marks", FrontEnd::catalan,
         "Hola. \xC2\xBF"
         "Com est\xC3\xA0s? \xC2\xA1Molt b\xC3\xA9! El Sr. Puig va venir. Adeu.",
         {"Hola.", "\xC2\xBF"
                   "Com est\xC3\xA0s?",
          "\xC2\xA1Molt b\xC3\xA9!", "El Sr. Puig va venir.", "Adeu."}},
    };
    return cases;
}

} // namespace tts::test
