#pragma once
// Which voice entry of config.cf speaks a language, by each entry's `locale`.

#include "voice/configuration.h"

#include <string>
#include <string_view>

namespace tts {

// Whether a voice of `locale` speaks `language`: the same language ("en-US" and "en_US"
// alike, letter case ignored) or the language's first part ("ca" and "ca_AD" are spoken
// by "ca_ES"). An empty locale speaks nothing.
bool locale_speaks(std::string_view locale, std::string_view language);

// The name as written of the first entry whose locale is `language`, else of the first
// whose locale has the language's first part; empty when none does.
std::string voice_of_language(const ConfigTree& tree, std::string_view language);

// The locale of the entry named `name` (ASCII case-insensitive); empty when it has none
// or there is no such entry.
std::string voice_locale(const ConfigTree& tree, std::string_view name);

} // namespace tts
