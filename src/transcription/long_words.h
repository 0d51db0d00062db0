#pragma once
// Festival's work on one word, and on one phrase, grows with the square of its length (a
// word of 4000 letters takes it many minutes). Words longer than a bound are cut into
// pieces of that bound, each ending a phrase, before Festival sees them, so that no text within the request
// limits costs Festival more than a few seconds.
//
// Runs of punctuation and symbols are shortened first: Festival speaks most symbols as
// words ("backslash", "hash", "dollar"), and a phrase of thousands of them costs it
// minutes (its work grows with the square of a phrase's length, and symbols end no
// phrase). Ordinary text has a handful of such characters in a row at most.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tts {

// Characters (code points) a word may have before it is cut.
inline constexpr std::size_t max_word_characters = 40;

// ASCII punctuation and symbol characters kept in a row.
inline constexpr std::size_t max_symbol_run = 8;

// `utf8` with every run of ASCII punctuation and symbol characters (printable, neither
// letters, digits nor blanks) cut to its first max_symbol_run characters. Blank-separated
// tokens stay as many and in the same order.
std::string shorten_symbol_runs(std::string_view utf8);

// shorten_symbol_runs(utf8) (valid UTF-8) with a comma and a blank put after every
// max_word_characters characters of a run without white space (the comma makes each piece
// a phrase of its own); shorter runs are left as they are.
std::string cut_long_words(std::string_view utf8);

// For each blank-separated token of cut_long_words(utf8), the index from 0 of the token
// of `utf8` it is a piece of.
std::vector<int> cut_token_origins(std::string_view utf8);

} // namespace tts
