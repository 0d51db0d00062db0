#pragma once
// The HTTP front end ("-w"): accepts on the line protocol's address and gives each client
// an HttpSession. Connections count toward the same cap as the other front ends'; one
// over the cap is answered 503 and closed (see refuse_connection).

#include "connection/front_end_listener.h"
#include "connection/open_connections.h"
#include "http/http_routes.h"
#include "http/http_session.h"
#include "http/http_settings.h"

#include <boost/asio/io_context.hpp>

namespace tts {

class HttpServer {
public:
    // Opens the listener; throws std::runtime_error naming the failed step.
    HttpServer(boost::asio::io_context& io, const HttpSettings& settings, SpeechServices& services,
               RequestScheduler& scheduler, RequestLog& log, RequestStats& stats, const OpenConnections& connections);

    std::uint16_t port() const { return listener.port(); }
    // See FrontEndListener.
    void stop() { listener.stop(); }
    std::size_t abort() { return listener.abort(); }

private:
    HttpRoutes routes;
    const HttpServices services;
    FrontEndListener<HttpSession> listener;
};

} // namespace tts
