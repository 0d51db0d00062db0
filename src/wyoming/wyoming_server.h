#pragma once
// The Wyoming front end ("-y"): accepts on the line protocol's address and gives each
// client a WyomingSession. Connections count toward the same cap as the other front
// ends'; one over the cap gets an error event and is closed.

#include "connection/front_end_listener.h"
#include "connection/open_connections.h"
#include "wyoming/wyoming_session.h"

#include <boost/asio/io_context.hpp>

namespace tts {

class WyomingServer {
public:
    // Opens the listener; throws std::runtime_error naming the failed step.
    WyomingServer(boost::asio::io_context& io, const FrontEndSettings& settings, const RenderSettings& rendering,
                  SpeechServices& speech, RequestScheduler& scheduler, RequestLog& log, RequestStats& stats,
                  const OpenConnections& connections);

    std::uint16_t port() const { return listener.port(); }
    // See FrontEndListener.
    void stop() { listener.stop(); }
    std::size_t abort() { return listener.abort(); }

private:
    const WyomingServices services;
    FrontEndListener<WyomingSession> listener;
};

} // namespace tts
