#pragma once
// Where the server's HTTP interface is: "http://host:port" with an optional path prefix.

#include <stdexcept>
#include <string>
#include <string_view>

namespace tts::speechd {

struct ServerEndpoint {
    std::string host;
    std::string port;
    std::string path_prefix; // "" or "/prefix", without a trailing '/'
};

// Throws std::invalid_argument for anything but an http:// URL with a host.
ServerEndpoint parse_server_url(std::string_view url);

} // namespace tts::speechd
