/*
 * Formats a socket's remote endpoint, taking failure as an error code so that a disconnected
 * socket does not throw.
 */
#include "connection/peer_address.h"

namespace tts {

std::string peer_address(const boost::asio::ip::tcp::socket& socket)
{
    boost::system::error_code error;
    const auto endpoint = socket.remote_endpoint(error);
    if (error)
        return {};
    return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

} // namespace tts
