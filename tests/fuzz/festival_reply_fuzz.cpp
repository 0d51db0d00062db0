// What a Festival child printed for one convert_text command: the labels are those of its
// lines once the padding around the printed string is gone, or one of the two feature
// line errors.

#include "fuzz_check.h"
#include "transcription/label_format.h"
#include "transcription/run_festival.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tts;
    using fuzz::require;
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    std::string labels;
    try {
        labels = festival_reply_labels(reply);
    } catch (const std::invalid_argument& error) {
        const std::string_view message = error.what();
        require(message == bad_feature_line_message || message == bad_integer_message, "documented error",
                message);
        return 0;
    }
    // Each label is one line without white space.
    require(labels.empty() || labels.back() == '\n', "labels end with a line feed", labels);
    require(labels.find_first_of(" \t\r\v\f") == std::string::npos, "no white space inside the labels", labels);
    std::size_t lines = 0;
    for (const char c : labels)
        lines += c == '\n' ? 1 : 0;
    std::size_t reply_lines = 1;
    for (const char c : reply)
        reply_lines += c == '\n' ? 1 : 0;
    require(lines <= reply_lines, "at most one label per reply line", labels);
    return 0;
}
