#pragma once
// Start-up settings of the HTTP front end, filled in by the entry point.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tts {

struct HttpSettings {
    // Full path of config.cf, empty when none was found.
    std::string config_path;
    // Lower-cased voice a request without "voice" gets; empty for the first one.
    std::string default_voice;
    std::string listen_address = "0.0.0.0";
    std::uint16_t port = 0;
    // Open connections of every front end together; above it a connection gets 503.
    std::size_t max_connections = 1;
    // Open HTTP connections (see front_end_connection_limit); above it a connection gets 503.
    std::size_t own_max_connections = 1;
    // Non-empty: /api and /v1 requests must carry it as a bearer token.
    std::string token;
};

} // namespace tts
