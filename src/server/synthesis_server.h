#pragma once
// The TCP listener: accepts clients one after another and gives each its own
// ClientConnection; reaps ended Festival children as soon as they end.

#include "server/request_handler.h"
#include "server/server_settings.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>

namespace tts {

class SynthesisServer {
public:
    // Opens the listener; throws std::runtime_error naming the failed step.
    SynthesisServer(boost::asio::io_context& io, const ServerSettings& settings);

    // The port actually listened on.
    std::uint16_t port() const;

private:
    void start_accept();
    void wait_for_child_exit();

    boost::asio::ip::tcp::acceptor acceptor;
    boost::asio::signal_set child_exits;
    RequestHandler handler;
};

} // namespace tts
