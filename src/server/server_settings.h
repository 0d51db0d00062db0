#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tts {

// Start-up settings, owned by the entry point and only read by the server.
struct ServerSettings {
    // Lower-cased value of "-l": the voice a first text line selects; empty for the first voice.
    std::string default_voice;
    // Full path of config.cf, empty when none was found.
    std::string config_path;
    // Full path of the Festival directory, empty when none was found.
    std::string festival_dir;
    std::string listen_address = "0.0.0.0";
    std::uint16_t port = 13579;
    // Requests in progress at once (worker threads and Festival processes).
    std::size_t workers = 1;
    // Memory the requests in progress may hold together, in bytes.
    std::size_t memory_budget = 0;
    // How long an idle Festival process is kept.
    std::chrono::seconds festival_idle_limit{300};
    // Open connections of every front end together; at the cap the server stops
    // accepting until one closes.
    std::size_t max_connections = 1;
    // Open line-protocol connections (see front_end_connection_limit).
    std::size_t own_max_connections = 1;
    // A line-protocol connection that sends nothing for this long, with no request of it
    // in progress, is closed; zero keeps connections however long they stay silent.
    std::chrono::seconds idle_timeout{0};
};

} // namespace tts
