#pragma once
// The character encoding a Festival front end reads its text in. The server receives
// UTF-8; a front end built for an 8-bit encoding (festival-ca's Catalan one reads
// ISO-8859-15) is sent the text converted.

#include <string>
#include <string_view>

namespace tts {

enum class FestivalEncoding { utf8, iso_8859_15 };

// The value of a voice's "festival.encoding" setting when it has none.
inline constexpr std::string_view default_festival_encoding_name = "utf-8";

// "utf-8" or "iso-8859-15", ASCII letters in any case. Throws std::invalid_argument
// "Incorrect Festival encoding" for any other name.
FestivalEncoding festival_encoding_named(std::string_view name);

// `utf8` in the given encoding: unchanged for utf8. For iso_8859_15, every character
// the encoding has becomes its one byte; the typographic apostrophes U+2018 and U+2019
// become "'" and the letters U+013F and U+0140 (L with middle dot) "L·" and "l·", the
// spellings the Catalan front end knows; every other character (C1 controls among them)
// and every byte that is not part of valid UTF-8 becomes one blank, which separates
// words without adding punctuation that the front end would read or speak.
std::string festival_text(std::string_view utf8, FestivalEncoding encoding);

} // namespace tts
