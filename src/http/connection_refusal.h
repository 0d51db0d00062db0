#pragma once
// A connection over the cap: its request is read and the status, health and readiness
// endpoints answered as usual (they run on the I/O thread and hold nothing), anything
// else gets 503; then the
// rest is read and dropped until the client closes, so that closing does not reset the
// connection before the client has read the answer.

#include "http/http_routes.h"

#include <boost/asio/ip/tcp.hpp>

namespace tts {

void refuse_connection(boost::asio::ip::tcp::socket socket, const HttpRoutes& routes);

} // namespace tts
