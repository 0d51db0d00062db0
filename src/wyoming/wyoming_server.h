#pragma once
// The Wyoming listener ("-y"): accepts on the line protocol's address and gives each
// client a WyomingSession. Connections count toward the same cap as the other front
// ends'; one over the cap gets an error event and is closed.

#include "http/http_settings.h"
#include "listening/tcp_listener.h"
#include "connection/open_connections.h"
#include "wyoming/wyoming_session.h"
#include "wyoming/wyoming_settings.h"

#include <boost/asio/io_context.hpp>

#include <list>
#include <memory>

namespace tts {

class WyomingServer {
public:
    // `shared_slots` counts the connections of every front end, `stats` their requests.
    // Opens the listener; throws std::runtime_error naming the failed step.
    WyomingServer(boost::asio::io_context& io, const WyomingSettings& settings, SpeechServices& speech,
                  RequestScheduler& scheduler, RequestLog& log, RequestStats& stats, OpenConnections connections);

    std::uint16_t port() const;

    // Stops accepting; every session answers what it has queued, then closes.
    void stop();
    // The grace time is over: each request still in progress is cut short, its client
    // told so. How many were.
    std::size_t abort();

private:
    void take_connection(boost::asio::ip::tcp::socket socket);

    const WyomingSettings& settings;
    const HttpSettings rendering;
    TcpListener listener;
    const OpenConnections connections;
    const WyomingServices services;
    std::uint64_t accepted = 0;
    std::list<std::weak_ptr<WyomingSession>> sessions;
};

} // namespace tts
