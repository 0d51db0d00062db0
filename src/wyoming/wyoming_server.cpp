#include "wyoming/wyoming_server.h"

#include "wyoming/wyoming_event.h"

#include <boost/asio/write.hpp>

namespace tts {
namespace {

// A connection over the cap: one error event, then the connection closes.
void refuse_connection(boost::asio::ip::tcp::socket socket)
{
    auto held = std::make_shared<boost::asio::ip::tcp::socket>(std::move(socket));
    auto answer = std::make_shared<const std::string>(encode_event("error", {{"text", "Too many connections"}}));
    boost::asio::async_write(*held, boost::asio::buffer(*answer), [held, answer](const boost::system::error_code&, std::size_t) {
        boost::system::error_code ignored;
        held->shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        held->close(ignored);
    });
}

} // namespace

WyomingServer::WyomingServer(boost::asio::io_context& io, const WyomingSettings& settings, SpeechServices& speech,
                             RequestScheduler& scheduler, RequestLog& log, RequestStats& stats,
                             OpenConnections connections)
    : settings(settings),
      rendering{.config_path = settings.config_path,
                .default_voice = settings.default_voice,
                .listen_address = settings.listen_address,
                .port = settings.port,
                .max_connections = settings.max_connections,
                .token = {}},
      listener(io, settings.listen_address, settings.port), connections(std::move(connections)),
      services{settings, rendering, speech, scheduler, log, stats}
{
    listener.start([this](boost::asio::ip::tcp::socket socket) { take_connection(std::move(socket)); },
                   [] { return false; });
}

std::uint16_t WyomingServer::port() const { return listener.port(); }

void WyomingServer::stop()
{
    listener.stop();
    for (const auto& weak : sessions)
        if (const auto session = weak.lock())
            session->stop();
}

std::size_t WyomingServer::abort()
{
    std::size_t cut = 0;
    for (const auto& weak : sessions)
        if (const auto session = weak.lock())
            cut += session->abort() ? 1 : 0;
    return cut;
}

void WyomingServer::take_connection(boost::asio::ip::tcp::socket socket)
{
    if (connections.all.open() >= settings.max_connections ||
        connections.wyoming.open() >= settings.own_max_connections) {
        refuse_connection(std::move(socket));
        return;
    }
    auto session = std::make_shared<WyomingSession>(std::move(socket), services,
                                                    std::array{connections.all.take(), connections.wyoming.take()}, ++accepted);
    sessions.remove_if([](const auto& weak) { return weak.expired(); });
    sessions.push_back(session);
    session->start();
}

} // namespace tts
