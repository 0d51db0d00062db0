#pragma once
// The open connections of the server: the count the shared cap applies to, and each
// front end's own, which /api/status and /metrics report.

#include "connection/connection_slots.h"

namespace tts {

struct OpenConnections {
    ConnectionSlots all;
    ConnectionSlots line;
    ConnectionSlots http;
    ConnectionSlots wyoming;
};

} // namespace tts
