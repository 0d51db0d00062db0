#pragma once
// Cuts the bytes a Wyoming client sends into events. Bytes are fed as they arrive; each
// complete event is taken out in order. Every part has a bound: a reader whose events are
// taken out after each feed holds at most max_header_bytes + max_data_bytes +
// max_payload_bytes and the bytes of one feed.

#include "wyoming/wyoming_event.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tts {

// The header line, its line feed excluded.
inline constexpr std::size_t max_header_bytes = 64 << 10;
// The separate data block: room for the longest text a request may hold, with every
// character escaped in JSON.
inline constexpr std::size_t max_data_bytes = 128 << 10;
// A payload (the server reads none; a client's audio is read and dropped).
inline constexpr std::size_t max_payload_bytes = 1 << 20;

class EventReader {
public:
    // Appends bytes received; next() takes them apart.
    void feed(std::string_view bytes);

    // The next complete event, or nothing until more bytes come. Throws
    // WyomingProtocolError for a header line longer than its bound, for one that is not a JSON object with a string "type",
    // for "data" that is not an object, for lengths that are not whole numbers within
    // their bounds, and for a data block that is not a JSON object. After a throw the
    // reader is not to be used again.
    std::optional<WyomingEvent> next();

private:
    struct Pending {
        WyomingEvent event;
        std::size_t data_length = 0;
        std::size_t payload_length = 0;
    };

    std::string buffer;
    // Where the line feed search goes on from.
    std::size_t scanned = 0;
    // A header read whose data block and payload have not all arrived.
    std::optional<Pending> pending;
};

} // namespace tts
