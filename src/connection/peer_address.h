#pragma once
// The client's "address:port", as the request log names it.

#include <boost/asio/ip/tcp.hpp>

#include <string>

namespace tts {

// Empty when the socket cannot tell it.
std::string peer_address(const boost::asio::ip::tcp::socket& socket);

} // namespace tts
