#pragma once
// Base64 (RFC 4648, with padding) of bytes, for binary data inside text answers.

#include <string>
#include <string_view>

namespace tts {

std::string base64_encode(std::string_view bytes);

} // namespace tts
