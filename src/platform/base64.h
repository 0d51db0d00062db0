#pragma once
// Base64 (RFC 4648, padded), as server-sent audio events carry their bytes: Boost.Beast's
// coder, for the server and sd_tts alike.

#include <boost/beast/core/detail/base64.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace tts {

inline std::string base64_encode(std::string_view bytes)
{
    namespace base64 = boost::beast::detail::base64;
    std::string text(base64::encoded_size(bytes.size()), '\0');
    text.resize(base64::encode(text.data(), bytes.data(), bytes.size()));
    return text;
}

// Nothing when `text` holds anything but the alphabet and its final padding.
inline std::optional<std::string> base64_decode(std::string_view text)
{
    namespace base64 = boost::beast::detail::base64;
    std::string bytes(base64::decoded_size(text.size()), '\0');
    const auto [written, read] = base64::decode(bytes.data(), text.data(), text.size());
    const std::string_view rest = text.substr(read);
    if (rest.size() > 2 || rest.find_first_not_of('=') != std::string_view::npos)
        return std::nullopt;
    bytes.resize(written);
    return bytes;
}

} // namespace tts
