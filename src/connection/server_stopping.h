#pragma once
// What a stopping server tells a client whose request did not finish within the grace
// time: each front end frames it its own way (an error line, an error answer or event).

#include <chrono>
#include <string_view>

namespace tts {

inline constexpr std::string_view server_stopping_text = "Server stopping";

// How long a stopping server lets the requests in progress finish, unless told otherwise.
inline constexpr std::chrono::seconds default_stop_grace{10};

} // namespace tts
