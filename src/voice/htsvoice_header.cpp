/*
 * Splits the text header of an .htsvoice image into the lines of its sections, joins them back,
 * and looks up values in those lines. Splitting is a small state machine: `section` points at the
 * list being filled and moves on when the next title arrives. The lookups return views into the
 * strings they are given, so those lines must outlive the results.
 */
#include "voice/htsvoice_header.h"

#include <stdexcept>

namespace tts {
namespace {

constexpr std::string_view global_line = "[GLOBAL]";
constexpr std::string_view stream_line = "[STREAM]";
constexpr std::string_view position_line = "[POSITION]";
constexpr std::string_view data_line = "[DATA]";

} // namespace

HtsVoiceHeader split_htsvoice_header(std::string_view image, std::string_view source)
{
    const auto fail = [&](const std::string& what) {
        throw std::runtime_error(std::string(source) + ": " + what);
    };
    HtsVoiceHeader header;
    std::vector<std::string>* section = nullptr;
    std::size_t position = 0;
    while (true) {
        // Blank lines are dropped, but only ahead of a header line. After [DATA] the function
        // returns at once, so data that begins with line feed bytes keeps them.
        while (position < image.size() && image[position] == '\n')
            ++position;
        if (position >= image.size())
            fail("the voice header has no [DATA] line");
        const std::size_t end = std::min(image.find('\n', position), image.size());
        const std::string_view line = image.substr(position, end - position);
        // Without a closing line feed `end` is the image size, and the clamp keeps `position` from
        // passing it; later substr calls and `data_start` depend on that.
        position = std::min(end + 1, image.size());
        if (line.size() > max_htsvoice_line_length)
            fail("a header line is longer than " + std::to_string(max_htsvoice_line_length) + " bytes");
        // Tested before the titles are compared, so "[GLOBAL]" followed by a carriage return is
        // reported as a line-end problem and not as a missing title.
        if (line.find('\r') != std::string_view::npos)
            fail("the voice header has CRLF line ends");
        if (section == nullptr) {
            if (line != global_line)
                fail("the voice file does not start with [GLOBAL]");
            // From here a title counts only in its turn: [POSITION] met while the global lines are
            // being collected is stored as an ordinary line.
            section = &header.global_lines;
        } else if (section == &header.global_lines && line == stream_line) {
            section = &header.stream_lines;
        } else if (section == &header.stream_lines && line == position_line) {
            section = &header.position_lines;
        } else if (section == &header.position_lines && line == data_line) {
            header.data_start = position;
            return header;
        } else {
            section->emplace_back(line);
        }
    }
}

// `data_start` is not used, and blank lines dropped by the split do not come back, so the result
// can be shorter than the header it was split from.
std::string join_htsvoice_header(const HtsVoiceHeader& header)
{
    std::string text;
    const auto add_section = [&](std::string_view title, const std::vector<std::string>& lines) {
        text.append(title).push_back('\n');
        for (const std::string& line : lines)
            text.append(line).push_back('\n');
    };
    add_section(global_line, header.global_lines);
    add_section(stream_line, header.stream_lines);
    add_section(position_line, header.position_lines);
    text.append(data_line).push_back('\n');
    return text;
}

std::optional<std::string_view> header_value(const std::vector<std::string>& lines, std::string_view key)
{
    std::optional<std::string_view> value;
    for (const std::string& line : lines) {
        const std::string_view view = line;
        // The strict size test keeps the index of the colon inside the line. Later matches
        // overwrite earlier ones, so the last line with the key wins; "KEY:" gives an empty value,
        // which differs from no value.
        if (view.size() > key.size() && view.starts_with(key) && view[key.size()] == ':')
            value = view.substr(key.size() + 1);
    }
    return value;
}

std::optional<std::string_view> stream_key_value(std::string_view line, std::string_view key,
                                                 std::string_view stream)
{
    if (!line.starts_with(key))
        return std::nullopt;
    line.remove_prefix(key.size());
    // The 3 stands for "[", "]" and ":". For the stream "LF0" at least the six characters "[LF0]:"
    // must follow the key; four are removed next, leaving "]:" and the value.
    if (line.size() < stream.size() + 3 || line.front() != '[' || line.substr(1, stream.size()) != stream)
        return std::nullopt;
    line.remove_prefix(stream.size() + 1);
    if (!line.starts_with("]:"))
        return std::nullopt;
    return line.substr(2);
}

std::optional<std::string_view> stream_value(const std::vector<std::string>& lines, std::string_view key,
                                             std::string_view stream)
{
    std::optional<std::string_view> value;
    for (const std::string& line : lines)
        if (const auto found = stream_key_value(line, key, stream))
            value = found;
    return value;
}

std::vector<std::string> stream_type_names(std::string_view value)
{
    std::vector<std::string> names;
    while (!value.empty()) {
        // Empty names are skipped: "A,,B" gives A, then a comma at 0 that adds nothing, then B.
        // For the last name the clamp on the removal stops at the end of the text.
        const std::size_t comma = std::min(value.find(','), value.size());
        if (comma > 0)
            names.emplace_back(value.substr(0, comma));
        value.remove_prefix(std::min(comma + 1, value.size()));
    }
    return names;
}

// Parses a decimal prefix and ignores what follows: "-7x" gives -7, and text without leading
// digits gives 0.
long long library_atoi(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\v' ||
                               text[i] == '\f' || text[i] == '\r'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    // Clamping after each digit keeps `value * 10` near 1.1e13 at most, so a digit run of any
    // length cannot overflow; results stay within plus or minus 2^40.
    constexpr long long saturation = 1LL << 40;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min(saturation, value * 10 + (text[i] - '0'));
    return negative ? -value : value;
}

} // namespace tts
