#include "voice/voice_language.h"

#include <algorithm>

namespace tts {
namespace {

// "en-us" and "en_US" alike.
std::string normalized_locale(std::string_view text)
{
    std::string normal = ascii_lower(text);
    std::replace(normal.begin(), normal.end(), '-', '_');
    return normal;
}

std::string language_part(const std::string& locale) { return locale.substr(0, locale.find('_')); }

} // namespace

bool locale_speaks(std::string_view locale, std::string_view language)
{
    if (locale.empty() || language.empty())
        return false;
    const std::string have = normalized_locale(locale);
    const std::string want = normalized_locale(language);
    return have == want || language_part(have) == language_part(want);
}

std::string voice_of_language(const ConfigTree& tree, std::string_view language)
{
    if (language.empty())
        return {};
    const std::string want = normalized_locale(language);
    for (const auto& [key, entry] : tree)
        if (key == "voice" && normalized_locale(read_text(entry, "locale", "")) == want)
            return read_text(entry, "name", "");
    for (const auto& [key, entry] : tree)
        if (key == "voice" && locale_speaks(read_text(entry, "locale", ""), language))
            return read_text(entry, "name", "");
    return {};
}

std::string voice_locale(const ConfigTree& tree, std::string_view name)
{
    const std::string wanted = ascii_lower(name);
    for (const auto& [key, entry] : tree)
        if (key == "voice" && ascii_lower(read_text(entry, "name", "")) == wanted)
            return read_text(entry, "locale", "");
    return {};
}

} // namespace tts
