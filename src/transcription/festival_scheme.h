#pragma once
// The Scheme the server sends Festival besides the voice's script: the prelude, the marks
// that give tokens of one analysis their pronunciation, and the commands that add lexicon
// entries. Nothing a client writes reaches Festival as code: phones are the phone table's
// names, and every text is a string literal that no byte can end early.
//
// The prelude goes with what needs it, a marked analysis or a lexicon's aliases; reading
// it again changes nothing. It defines (and changes nothing until an analysis is marked):
//   (text2lab_mark_tokens MARKS)  the marks of the next analysis (nil: none); the first
//        marked analysis puts text2lab_token_to_words in place of the front end's
//        token_to_words and hooks the lexicon's lookups. A mark is (TOKEN phones
//        SYLLABLES): the token's word has those syllables; (TOKEN say-as KIND FIELD...):
//        its words are what the script's (text2lab_say_as TOKEN KIND FIELDS) gives, or
//        the front end's when the script defines none; (TOKEN silent): no words. TOKEN
//        counts the text's tokens from 1.
//   (text2lab_add_alias WORD ALIAS)  adds WORD to the lexicon, said as the text ALIAS is.

#include "transcription/phone_set.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tts {

extern const std::string_view festival_prelude;

// `text` as a Scheme string literal: backslashes and double quotes escaped, tab, line feed
// and carriage return written as escapes, every other control byte (NUL among them, which
// would cut Festival's string short) a blank.
std::string scheme_string(std::string_view text);

// One token's pronunciation in an analysis.
struct TokenMark {
    enum class Kind { phones, say_as, silent };
    // The index from 0 of the blank-separated token of the text.
    std::size_t token = 0;
    Kind kind = Kind::silent;
    Pronunciation phones;
    // The say-as kind, then its fields, in the script's encoding.
    std::vector<std::string> reading;
};

// The marks as the prelude's text2lab_mark_tokens takes them (quoted data).
std::string scheme_marks(const std::vector<TokenMark>& marks);

// Adds `word` (in the script's encoding) to the lexicon with `pronunciation`.
std::string lexicon_entry_command(std::string_view word, const Pronunciation& pronunciation);
// Adds `word` to the lexicon, said as the text `alias` is (both in the script's encoding).
std::string lexicon_alias_command(std::string_view word, std::string_view alias);

} // namespace tts
