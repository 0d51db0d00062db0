#pragma once
// The TCP listener: accepts clients and gives each its own ClientConnection, up to the
// connection cap; pauses accepting at the cap and when the system is out of
// descriptors or memory; reaps ended Festival children as soon as they end.

#include "scheduling/request_scheduler.h"
#include "listening/tcp_listener.h"
#include "server/client_connection.h"
#include "connection/open_connections.h"
#include "server/request_handler.h"
#include "server/server_settings.h"
#include "speech/speech_services.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>

#include <list>
#include <memory>

namespace tts {

class SynthesisServer {
public:
    // Opens the listener; throws std::runtime_error naming the failed step.
    SynthesisServer(boost::asio::io_context& io, const ServerSettings& settings, SpeechServices& services,
                    RequestScheduler& scheduler, RequestLog& log, RequestStats& stats, OpenConnections connections);

    // The port actually listened on.
    std::uint16_t port() const;

    // Stops accepting; every connection finishes and answers its request in progress,
    // then closes.
    void stop();
    // The grace time is over: each request still in progress is cut short, its client
    // told so. How many were.
    std::size_t abort();


private:
    void take_connection(boost::asio::ip::tcp::socket socket);
    void wait_for_child_exit();

    const ServerSettings& settings;
    const OpenConnections connections_open;
    TcpListener listener;
    boost::asio::signal_set child_exits;
    RequestHandler handler;
    const ConnectionServices connection_services;
    std::uint64_t accepted = 0;
    std::list<std::weak_ptr<ClientConnection>> connections;
};

} // namespace tts
