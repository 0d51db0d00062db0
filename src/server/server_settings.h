#pragma once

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
};

} // namespace tts
