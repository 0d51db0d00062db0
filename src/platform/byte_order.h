#pragma once
// 16- and 32-bit values stored in a given byte order inside byte strings (WAVE chunk sizes and
// voice files are little-endian; hts_engine 1.0x voice files are big-endian).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tts {

inline constexpr std::size_t u32_size = 4;

// The value whose bytes start at `offset`, least significant first.
inline std::uint32_t read_le32(std::string_view bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < u32_size; ++i)
        value |= std::uint32_t{static_cast<unsigned char>(bytes[offset + i])} << (8 * i);
    return value;
}

// The value whose bytes start at `offset`, most significant first.
inline std::uint32_t read_be32(std::string_view bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < u32_size; ++i)
        value = (value << 8) | std::uint32_t{static_cast<unsigned char>(bytes[offset + i])};
    return value;
}

// Overwrites the four bytes at `offset` with `value`, least significant first.
inline void write_le32(std::string& bytes, std::size_t offset, std::uint32_t value)
{
    for (std::size_t i = 0; i < u32_size; ++i)
        bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Appends `value`, least significant byte first.
inline void append_le32(std::string& bytes, std::uint32_t value)
{
    for (std::size_t i = 0; i < u32_size; ++i)
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Appends `value`, least significant byte first.
inline void append_le16(std::string& bytes, std::uint16_t value)
{
    bytes.push_back(static_cast<char>(value & 0xFF));
    bytes.push_back(static_cast<char>(value >> 8));
}

} // namespace tts
