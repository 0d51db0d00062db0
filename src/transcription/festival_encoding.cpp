#include "transcription/festival_encoding.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>

namespace tts {
namespace {

constexpr char unrepresentable = ' ';
constexpr std::string_view iso_8859_15_name = "iso-8859-15";

// The code points ISO-8859-15 puts where ISO-8859-1 has other signs, with their bytes.
constexpr std::array<std::pair<char32_t, unsigned char>, 8> latin9_replacements{{
    {U'\u20AC', 0xA4}, // euro sign
    {U'\u0160', 0xA6}, // S with caron
    {U'\u0161', 0xA8}, // s with caron
    {U'\u017D', 0xB4}, // Z with caron
    {U'\u017E', 0xB8}, // z with caron
    {U'\u0152', 0xBC}, // ligature OE
    {U'\u0153', 0xBD}, // ligature oe
    {U'\u0178', 0xBE}, // Y with diaeresis
}};

// Characters outside ISO-8859-15 written as a sequence of its characters.
constexpr std::array<std::pair<char32_t, std::string_view>, 4> latin9_spellings{{
    {U'\u2018', "'"},        // left single quotation mark
    {U'\u2019', "'"},        // right single quotation mark, the usual typographic apostrophe
    {U'\u013F', "L\xB7"},    // L with middle dot
    {U'\u0140', "l\xB7"},    // l with middle dot
}};

// Whether `text` equals the lower-case `name` with ASCII letters in any case.
bool names(std::string_view text, std::string_view name)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::ranges::equal(text, name, {}, lower);
}

// The code point of the valid UTF-8 sequence at the start of `text` and its length in
// bytes; nothing when the text does not start with one (overlong forms, surrogates and
// values above U+10FFFF are not valid).
std::optional<std::pair<char32_t, std::size_t>> decode_one(std::string_view text)
{
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return std::pair{char32_t{lead}, std::size_t{1}};
    std::size_t length = 0;
    char32_t value = 0;
    char32_t lowest = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        lowest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        lowest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        lowest = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() < length)
        return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return std::nullopt;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    return std::pair{value, length};
}

// Appends the ISO-8859-15 form of `code_point` to `out`.
void append_latin9(std::string& out, char32_t code_point)
{
    for (const auto& [from, spelling] : latin9_spellings) {
        if (code_point == from) {
            out += spelling;
            return;
        }
    }
    for (const auto& [from, to] : latin9_replacements) {
        if (code_point == from) {
            out += static_cast<char>(to);
            return;
        }
        // The Latin-1 sign that ISO-8859-15 gave this byte to.
        if (code_point == to) {
            out += unrepresentable;
            return;
        }
    }
    const bool ascii = code_point < 0x80;
    const bool latin1_printable = code_point >= 0xA0 && code_point <= 0xFF;
    out += ascii || latin1_printable ? static_cast<char>(code_point) : unrepresentable;
}

std::string to_latin9(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        const auto decoded = decode_one(utf8);
        if (decoded) {
            append_latin9(out, decoded->first);
            utf8.remove_prefix(decoded->second);
        } else {
            out += unrepresentable;
            utf8.remove_prefix(1);
        }
    }
    return out;
}

} // namespace

FestivalEncoding festival_encoding_named(std::string_view name)
{
    if (names(name, default_festival_encoding_name))
        return FestivalEncoding::utf8;
    if (names(name, iso_8859_15_name))
        return FestivalEncoding::iso_8859_15;
    throw std::invalid_argument("Incorrect Festival encoding");
}

std::string festival_text(std::string_view utf8, FestivalEncoding encoding)
{
    switch (encoding) {
    case FestivalEncoding::utf8:
        return std::string(utf8);
    case FestivalEncoding::iso_8859_15:
        return to_latin9(utf8);
    }
    throw std::invalid_argument("Incorrect Festival encoding");
}

} // namespace tts
