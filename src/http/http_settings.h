#pragma once
// Start-up settings of the HTTP front end, filled in by the entry point.

#include "connection/front_end_settings.h"
#include "rendering/render_settings.h"

#include <string>

namespace tts {

struct HttpSettings {
    // Above its connection cap a connection gets 503.
    FrontEndSettings front_end;
    RenderSettings rendering;
    // Non-empty: /api and /v1 requests must carry it as a bearer token.
    std::string token;
};

} // namespace tts
