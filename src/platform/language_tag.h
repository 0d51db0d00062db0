#pragma once
// Language tags as voices and clients write them: "en_US", "en-US" and "EN-us" are the
// same tag; a tag's language is its part before the first '-' or '_' ("ca" of "ca_ES").

#include "platform/ascii_case.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace tts {

// Lower case, '-' between the parts.
inline std::string normalized_language_tag(std::string_view tag)
{
    std::string normal = ascii_lower(tag);
    std::replace(normal.begin(), normal.end(), '_', '-');
    return normal;
}

inline std::string language_of_tag(std::string_view tag) { return ascii_lower(tag.substr(0, tag.find_first_of("-_"))); }

inline bool same_language_tag(std::string_view a, std::string_view b)
{
    return normalized_language_tag(a) == normalized_language_tag(b);
}

// Whether a voice of `locale` speaks `language`: the same tag, or the same language ("ca"
// and "ca_AD" are spoken by "ca_ES"). An empty tag speaks and asks nothing.
inline bool locale_speaks(std::string_view locale, std::string_view language)
{
    if (locale.empty() || language.empty())
        return false;
    return same_language_tag(locale, language) || language_of_tag(locale) == language_of_tag(language);
}

} // namespace tts
