#pragma once
// What the module says for punctuation, single characters and key names, in English and
// Catalan (any other language gets the English words).

#include "speechd_module/module_settings.h"

#include <optional>
#include <string>
#include <string_view>

namespace tts::speechd {

enum class NameLanguage { english, catalan };

// Catalan for a language tag starting "ca", else English.
NameLanguage name_language(std::string_view language_tag);

// The name of an ASCII punctuation character spoken at `mode` (none: never; some: symbols
// such as "#", "@", "+"; most: also brackets, quotes and ";", ":"; all: every one), or
// nothing when the mode keeps it silent or the character is not punctuation.
std::optional<std::string_view> punctuation_name(char character, PunctuationMode mode, NameLanguage language);

// The word said before a capital letter ("capital", "majúscula").
std::string_view capital_word(NameLanguage language);

// A character said on its own: its name for a blank or punctuation, else the character,
// after the capital word when `capitals` is spell and it is an upper-case letter.
// `character` is one UTF-8 character, or speech-dispatcher's "space".
std::string character_text(std::string_view character, CapitalsMode capitals, NameLanguage language);

// An SSIP key name ("a", "shift_a", "control_alt_delete", "kp-enter", "f5", "space") as
// words.
std::string key_text(std::string_view key, CapitalsMode capitals, NameLanguage language);

} // namespace tts::speechd
