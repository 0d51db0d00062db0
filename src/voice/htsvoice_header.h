#pragma once
// The text header of an .htsvoice file, split into its three sections the way
// hts_engine 1.10 reads it: lines end at '\n', empty lines are skipped, "[GLOBAL]" comes
// first, and "[STREAM]", "[POSITION]" and "[DATA]" close the sections before them. The
// binary data starts right after the "[DATA]" line.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tts {

// hts_engine reads each header line into a 1024-byte buffer without a bounds check.
inline constexpr std::size_t max_htsvoice_line_length = 1023;

struct HtsVoiceHeader {
    std::vector<std::string> global_lines;
    std::vector<std::string> stream_lines;
    std::vector<std::string> position_lines;
    std::size_t data_start = 0; // offset of the first data byte in the image
};

// Throws std::runtime_error (prefixed with `source`) for a missing or misplaced section
// line, a carriage return, or a line too long for the library.
HtsVoiceHeader split_htsvoice_header(std::string_view image, std::string_view source);

// The header text, ending with the "[DATA]" line.
std::string join_htsvoice_header(const HtsVoiceHeader& header);

// The value after "<key>:" on the last line that starts with it (later lines override
// earlier ones in the library).
std::optional<std::string_view> header_value(const std::vector<std::string>& lines, std::string_view key);

// Whether `line` is "<key>[<stream>]:<value>"; gives the value.
std::optional<std::string_view> stream_key_value(std::string_view line, std::string_view key,
                                                 std::string_view stream);

// The value of the last "<key>[<stream>]:" line.
std::optional<std::string_view> stream_value(const std::vector<std::string>& lines, std::string_view key,
                                             std::string_view stream);

// The names listed in STREAM_TYPE, split at commas (empty names skipped, as the library does).
std::vector<std::string> stream_type_names(std::string_view value);

// The number the library reads from `text` with atoi: optional blanks and sign, then digits.
long long library_atoi(std::string_view text);

} // namespace tts
