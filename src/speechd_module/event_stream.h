#pragma once
// The server's answer as server-sent events, read as its bytes arrive: "event: <name>",
// "data: <data>", a blank line after each event.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tts::speechd {

struct ServerEvent {
    std::string name;
    std::string data;
    bool operator==(const ServerEvent&) const = default;
};

class EventStreamReader {
public:
    // The events that `bytes` complete, in order. Throws std::length_error when one event
    // grows beyond max_event_bytes.
    std::vector<ServerEvent> feed(std::string_view bytes);

    static constexpr std::size_t max_event_bytes = 16 * 1024 * 1024;

private:
    std::string pending_;
    ServerEvent event_;
};

// The samples of an audio event's data (base64 of 16-bit little-endian PCM). Throws
// std::invalid_argument for data that is not base64.
std::vector<std::int16_t> decode_audio(std::string_view base64);

} // namespace tts::speechd
