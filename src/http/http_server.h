#pragma once
// The HTTP listener ("-w"): accepts on the line protocol's address and gives each
// client an HttpSession. Connections count toward the same cap as the line protocol's;
// one over the cap is answered 503 and closed.

#include "http/http_routes.h"
#include "http/http_session.h"
#include "http/http_settings.h"
#include "listening/tcp_listener.h"
#include "connection/open_connections.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <list>
#include <memory>

namespace tts {

class HttpServer {
public:
    // `shared_slots` counts the connections of every front end, `stats` their requests.
    // Opens the listener; throws std::runtime_error naming the failed step.
    HttpServer(boost::asio::io_context& io, const HttpSettings& settings, SpeechServices& services,
               RequestScheduler& scheduler, RequestLog& log, RequestStats& stats, OpenConnections connections);

    std::uint16_t port() const;

    // Stops accepting; every session answers its request in progress, then closes.
    void stop();
    // The grace time is over: each request still in progress is cut short, its client
    // told so. How many were.
    std::size_t abort();

    std::size_t open_connections() const { return connections.http.open(); }

private:
    void take_connection(boost::asio::ip::tcp::socket socket);

    const HttpSettings& settings;
    TcpListener listener;
    const OpenConnections connections;
    HttpRoutes routes;
    const HttpServices services;
    std::uint64_t accepted = 0;
    std::list<std::weak_ptr<HttpSession>> sessions;
};

} // namespace tts
