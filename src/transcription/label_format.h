#pragma once
// Full-context labels made from Festival feature lines.
//
// A feature line holds 66 columns separated by single white-space characters (blank,
// tab, carriage return, line feed, vertical tab, form feed; adjacent separators give
// empty columns, one trailing empty column is dropped). Columns 1 to 64 become the
// positions p1..p7 and a1..j3 of one HTS full-context label; 65 and 66 are not used.

#include <string>
#include <string_view>

namespace tts {

// Message of a feature line that does not have exactly 66 columns.
inline constexpr std::string_view bad_feature_line_message = "Can't create label sequence.";
// Message of a column that must be a 32-bit integer and is not.
inline constexpr std::string_view bad_integer_message =
    "bad lexical cast: source type value could not be interpreted as target";

// The label of one feature line, ended by a line feed; empty for an empty line.
// Throws std::invalid_argument with one of the two messages above.
std::string convert_feature_line(std::string_view line);

} // namespace tts
