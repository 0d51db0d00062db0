#pragma once
// W3C Pronunciation Lexicon (PLS 1.0) documents, read with the same guarded XML reading as
// speech markup (no document type, no entities, nothing external). Each lexeme gives its
// graphemes its first pronunciation in document order: a phoneme (a transcription in the
// lexicon's alphabet or the phoneme's own) or an alias (text spoken instead).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tts {

struct PlsLexeme {
    std::vector<std::string> graphemes;
    enum class Kind { phoneme, alias };
    Kind kind = Kind::phoneme;
    // The transcription or the alias, blanks at either end trimmed.
    std::string text;
    // Of a phoneme: its alphabet attribute, else the lexicon's.
    std::string alphabet;
    // Where the pronunciation's element starts.
    std::size_t line = 0;
};

struct PlsLexicon {
    // The lexicon's xml:lang.
    std::string language;
    std::vector<PlsLexeme> lexemes;
};

// Throws std::runtime_error "<name>:<line>: <what>" for a document that is not a
// well-formed PLS lexicon: its root is not lexicon (in PLS's namespace or none), the root
// names no alphabet, or a lexeme lacks a grapheme or a pronunciation.
PlsLexicon read_pls(std::string_view document, const std::string& name);

} // namespace tts
