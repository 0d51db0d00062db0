#pragma once
// Where Festival's text-to-speech mode ends one utterance and starts the next, so that a
// long text can be analysed sentence by sentence as Festival itself would speak it.
//
// The text is read as Festival's tokenizer reads it: tokens are the runs between white
// space (blank, tab, line feed, carriage return); a token's leading quotes and opening
// brackets (and the Catalan front end's ¿ and ¡) are its prepunctuation, its trailing
// punctuation (" ' ` . , : ; ! ? and brackets) its punctuation, and what is left, at least
// its first character, its name. After each token, looking at the next one, an utterance
// ends as Festival's default end-of-utterance tree (eou_tree) decides:
//   - once it holds 200 tokens;
//   - when two or more line feeds follow the token;
//   - after a token named by two or more hyphens;
//   - after punctuation holding ?, :, ! or ;
//   - after punctuation of two or more characters holding a period, unless it starts with
//     the period and ends with a comma ("U.S.S.R.,");
//   - after a single period: behind what looks like an abbreviation (a name holding a
//     period, of one to three letters starting with a capital, or "etc") when the next
//     token is not after exactly one blank and starts with a capital letter; behind
//     anything else when the next token starts with a capital letter or is not after
//     exactly one blank.

#include <cstddef>
#include <string_view>
#include <vector>

namespace tts {

// A part of a text: bytes [begin, end).
struct TextSpan {
    std::size_t begin = 0;
    std::size_t end = 0;

    bool operator==(const TextSpan&) const = default;
};

// Festival's most tokens to an utterance.
inline constexpr std::size_t max_utterance_tokens = 200;

// The utterances of `text` in order, each from its first token's first byte to its last
// token's last byte; none for a text of white space only.
std::vector<TextSpan> utterance_spans(std::string_view text);

} // namespace tts
