/*
 * Cuts the URL from left to right by position: scheme off, authority up to the first slash, the
 * remainder as path prefix, then host and port out of the authority.
 */
#include "speechd_module/server_endpoint.h"

namespace tts::speechd {

namespace {
constexpr std::string_view http_scheme = "http://";
constexpr std::string_view http_default_port = "80";
}

ServerEndpoint parse_server_url(std::string_view url)
{
    if (!url.starts_with(http_scheme))
        throw std::invalid_argument("TtsServerUrl must start with http:// (got \"" + std::string(url) + "\")");
    url.remove_prefix(http_scheme.size());
    // Without a slash find gives npos; capping it at the size makes the path empty, where
    // substr(npos) would throw.
    const std::size_t slash = std::min(url.find('/'), url.size());
    const std::string_view authority = url.substr(0, slash);
    std::string_view path = url.substr(slash);
    while (path.ends_with('/'))
        path.remove_suffix(1);
    ServerEndpoint endpoint;
    endpoint.path_prefix = std::string(path);
    if (authority.starts_with('[')) { // [IPv6]:port
        const std::size_t close = authority.find(']');
        if (close == authority.npos)
            throw std::invalid_argument("TtsServerUrl has a '[' without its ']'");
        endpoint.host = std::string(authority.substr(1, close - 1));
        const std::string_view rest = authority.substr(close + 1);
        endpoint.port = rest.starts_with(':') ? std::string(rest.substr(1)) : std::string(http_default_port);
    } else {
        // Without a colon substr(0, npos) takes the whole authority as host. "host:" gives an
        // empty port, which is refused below.
        const std::size_t colon = authority.rfind(':');
        endpoint.host = std::string(authority.substr(0, colon));
        endpoint.port = colon == authority.npos ? std::string(http_default_port) : std::string(authority.substr(colon + 1));
    }
    if (endpoint.host.empty() || endpoint.port.empty())
        throw std::invalid_argument("TtsServerUrl needs a host and a port");
    return endpoint;
}

} // namespace tts::speechd
