#pragma once
// Where a front end listens and how many connections it may hold, filled in by the
// entry point.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tts {

struct FrontEndSettings {
    std::string listen_address = "0.0.0.0";
    std::uint16_t port = 0;
    // Open connections of every front end together.
    std::size_t max_connections = 1;
    // Open connections of this front end (see front_end_connection_limit).
    std::size_t own_max_connections = 1;
};

} // namespace tts
