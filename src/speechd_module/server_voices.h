#pragma once
// The server's voices with their locales (GET /voices, one "<name> <locale> <gender>" line
// each), fetched within a short bound, since the command loop waits for them.

#include "speechd_module/server_endpoint.h"
#include "speechd_module/voice_choice.h"

#include <chrono>
#include <string>
#include <vector>

namespace tts::speechd {

inline constexpr std::chrono::milliseconds voice_list_timeout{2000};

// Throws std::runtime_error when the server cannot be reached or answers an error.
std::vector<OfferedVoice> fetch_server_voices(const ServerEndpoint& endpoint, const std::string& token,
                                              std::chrono::milliseconds timeout = voice_list_timeout);

} // namespace tts::speechd
