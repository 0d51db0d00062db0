#pragma once
// The line protocol's front end: accepts clients and gives each its own LineConnection, up
// to the connection caps; over them, accepting pauses and clients wait in the listen
// backlog.

#include "connection/front_end_listener.h"
#include "connection/open_connections.h"
#include "rendering/render_settings.h"
#include "server/line_connection.h"
#include "server/request_handler.h"

#include <boost/asio/io_context.hpp>

namespace tts {

class LineServer {
public:
    // Opens the listener; throws std::runtime_error naming the failed step.
    LineServer(boost::asio::io_context& io, const FrontEndSettings& settings, const RenderSettings& rendering,
               std::chrono::seconds idle_timeout, SpeechServices& speech, RequestScheduler& scheduler,
               RequestLog& log, RequestStats& stats, const OpenConnections& connections);

    // The port actually listened on.
    std::uint16_t port() const { return listener.port(); }
    // See FrontEndListener.
    void stop() { listener.stop(); }
    std::size_t abort() { return listener.abort(); }

private:
    RequestHandler handler;
    const LineServices services;
    FrontEndListener<LineConnection> listener;
};

} // namespace tts
