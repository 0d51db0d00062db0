#pragma once
// What rendering reads of the server's start-up settings.

#include <string>

namespace tts {

struct RenderSettings {
    // Full path of config.cf, empty when none was found.
    std::string config_path;
    // Lower-cased voice a request without one gets; empty for the first one.
    std::string default_voice;
};

} // namespace tts
