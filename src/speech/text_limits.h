#pragma once
// The limits every front end puts on the text of a request, and the text of a failure as
// clients are told it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tts {

// Text longer than this is refused: its synthesis would take gigabytes and block a
// worker for minutes.
inline constexpr std::size_t max_text_bytes = 16384;

// The failure text of a request that cannot be rendered: "Exception. Detail: <message>",
// line breaks turned into spaces.
std::string failure_text(std::string message);

// Why `text` and its emotion request cannot be rendered (too long, invalid UTF-8), as
// the message failure_text wraps; nothing when they can.
std::optional<std::string> text_problem(std::string_view emotion_request, std::string_view text);

bool is_utf8(std::string_view text);

} // namespace tts
