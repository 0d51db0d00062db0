#pragma once
// The phonetic alphabets pronunciations are written in: SSML's phoneme element and PLS
// lexicons name one of these.

#include <string_view>

namespace tts {

enum class PhoneAlphabet { ipa, x_sampa };

// "ipa" or "x-sampa" (ASCII letters in any case); throws std::invalid_argument for any
// other name.
PhoneAlphabet phone_alphabet_named(std::string_view name);

} // namespace tts
