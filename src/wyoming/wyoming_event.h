#pragma once
// One Wyoming event: a type, its JSON data and its binary payload, and the bytes that
// carry it on the wire. On the wire an event is a JSON header line ("type", optional
// "data", "data_length", "payload_length", "version"), then data_length bytes of JSON
// data merged over the header's, then payload_length bytes of payload. Written events
// carry their data in the separate block, as current clients write them.

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <string_view>

namespace tts {

// The protocol version the server names in the events it writes.
inline constexpr std::string_view wyoming_version = "1.7.2";

struct WyomingEvent {
    std::string type;
    // Always an object.
    nlohmann::json data = nlohmann::json::object();
    std::string payload;
};

// A client sent bytes that are no event; what() is the text of the error event it gets
// before the connection closes.
class WyomingProtocolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The bytes of an event with `data` (an object; empty leaves the data block out) and
// `payload`.
std::string encode_event(std::string_view type, const nlohmann::json& data = nlohmann::json::object(),
                         std::string_view payload = {});

// The string member `name` of `data`; empty when `data` is no object or the member is
// missing or no string.
std::string text_member(const nlohmann::json& data, const char* name);

} // namespace tts
