#pragma once
// The phones a Festival front end says, read from a phone table file (voices/phones/),
// and the transcriptions in IPA or X-SAMPA written with them: each symbol of the
// transcription becomes the phone the table gives it, syllables are cut and stress marks
// kept, so that Festival says exactly those phones.
//
// A table line: phone, class (vowel, consonant or glide), the phone's name when stressed
// ("-" for the same), the IPA symbols and the X-SAMPA symbols that write it (each list
// separated by commas). Blank lines and lines starting with # say nothing.

#include "markup/phone_alphabet.h"
#include "transcription/festival_pipe.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tts {

struct Syllable {
    // Phone names of the phone set, a stressed syllable's vowel in its stressed form.
    std::vector<std::string> phones;
    bool stressed = false;

    bool operator==(const Syllable&) const = default;
};
using Pronunciation = std::vector<Syllable>;

// Symbols of a transcription that the phone set has no phone for: the text asks for
// what the voice cannot say. what() names them.
class PhoneSymbolError : public FestivalTextError {
public:
    explicit PhoneSymbolError(std::vector<std::string> symbols);

    const std::vector<std::string>& symbols() const { return symbols_; }

private:
    std::vector<std::string> symbols_;
};

class PhoneSet {
public:
    // Throws std::runtime_error "<file>:<line>: <what>" for a table that cannot be read
    // or holds a malformed line.
    static PhoneSet read(const std::filesystem::path& file);

    // The syllables of a transcription: stress marks (IPA ˈ ˌ, X-SAMPA " %) start a
    // stressed syllable, "." starts a syllable, a part with several vowels is cut before
    // the last consonant ahead of each vowel after its first; blanks and IPA tie bars say
    // nothing and IPA may write length ":" for "ː". Without any stress mark the first
    // syllable is stressed, as Festival stresses a pronunciation given without stress.
    // Each symbol is read as the longest one the table knows. Throws PhoneSymbolError
    // naming every symbol the table lacks (each once, in order), and std::invalid_argument
    // for a transcription without a phone.
    Pronunciation transcribe(std::string_view transcription, PhoneAlphabet alphabet) const;

private:
    enum class PhoneClass { vowel, consonant, glide };
    struct Phone {
        std::string name;
        PhoneClass kind = PhoneClass::consonant;
        std::string stressed;
    };

    // Phones by symbol, one map per alphabet, and the longest symbol in bytes.
    struct Symbols {
        std::map<std::string, std::size_t, std::less<>> phones;
        std::size_t longest = 0;
    };

    const Symbols& symbols(PhoneAlphabet alphabet) const
    {
        return alphabet == PhoneAlphabet::ipa ? ipa_ : x_sampa_;
    }

    std::vector<Phone> phones_;
    Symbols ipa_;
    Symbols x_sampa_;
};

} // namespace tts
