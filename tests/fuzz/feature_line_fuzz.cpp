// One feature line as Festival may print it: either a label of one line, or one of the
// two documented errors, each exactly when the line calls for it.

#include "fuzz_check.h"
#include "transcription/label_format.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tts {
namespace {

using fuzz::require;

constexpr std::string_view white_space = " \t\r\n\v\f";
constexpr std::size_t column_count = 66;

// Columns between single separators; one trailing empty column does not count.
std::size_t count_columns(std::string_view line)
{
    std::size_t columns = 1;
    for (const char c : line)
        columns += white_space.find(c) != std::string_view::npos ? 1 : 0;
    if (white_space.find(line.back()) != std::string_view::npos)
        --columns;
    return columns;
}

} // namespace
} // namespace tts

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tts;
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    std::string label;
    try {
        label = convert_feature_line(line);
    } catch (const std::invalid_argument& error) {
        const std::string_view message = error.what();
        require(message == bad_feature_line_message || message == bad_integer_message, "documented error",
                message);
        require((message == bad_feature_line_message) == (count_columns(line) != column_count),
                "the column count error exactly for a line without 66 columns", message);
        return 0;
    }
    if (line.empty()) {
        require(label.empty(), "no label for an empty line");
        return 0;
    }
    require(count_columns(line) == column_count, "a label only from 66 columns");
    require(!label.empty() && label.back() == '\n', "a label ends with a line feed", label);
    require(label.find_first_of(white_space) == label.size() - 1, "a label holds no other white space",
            label);
    return 0;
}
