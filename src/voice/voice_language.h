#pragma once
// Which voice entry of config.cf speaks a language, by each entry's `locale`.

#include "platform/language_tag.h"
#include "voice/configuration.h"

#include <string>
#include <string_view>

namespace tts {

// The name as written of the first entry whose locale is `language`, else of the first
// whose locale has the language's first part; empty when none does.
std::string voice_of_language(const ConfigTree& tree, std::string_view language);

// The locale of the entry named `name` (ASCII case-insensitive); empty when it has none
// or there is no such entry.
std::string voice_locale(const ConfigTree& tree, std::string_view name);

} // namespace tts
