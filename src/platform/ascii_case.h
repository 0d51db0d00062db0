#pragma once

#include <string>
#include <string_view>

namespace tts {

// A-Z become a-z; every other byte stays.
inline std::string ascii_lower(std::string_view text)
{
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

} // namespace tts
