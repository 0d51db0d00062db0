#pragma once
// Characters of UTF-8 text, counted by the bytes that start them.

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace tts {

// A byte that starts a character (not a UTF-8 continuation byte).
inline bool starts_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

// The characters (code points) of `text`.
inline std::size_t utf8_characters(std::string_view text)
{
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), starts_character));
}

} // namespace tts
