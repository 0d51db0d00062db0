/*
 * Checks a request's text and words its failures for clients.
 */
#include "speech/text_limits.h"

#include <utf8.h>

#include <algorithm>

namespace tts {
namespace {

constexpr std::string_view detail_prefix = "Exception. Detail: ";

} // namespace

bool is_utf8(std::string_view text) { return utf8::is_valid(text.begin(), text.end()); }

std::string failure_text(std::string message)
{
    // Each break character becomes one space, so the message stays on one line; a CR LF pair
    // leaves two.
    std::replace(message.begin(), message.end(), '\r', ' ');
    std::replace(message.begin(), message.end(), '\n', ' ');
    return std::string(detail_prefix) + message;
}

std::optional<std::string> text_problem(std::string_view emotion_request, std::string_view text)
{
    // Counts bytes, not characters: 16384 pass, 16385 do not. Testing length first spares overlong
    // text the UTF-8 scan.
    if (text.size() > max_text_bytes)
        return "Text too long (at most " + std::to_string(max_text_bytes) + " bytes)";
    if (!is_utf8(emotion_request) || !is_utf8(text))
        return "Invalid UTF-8";
    return std::nullopt;
}

} // namespace tts
