/*
 * Accepts line-protocol clients on the io_context and hands each socket to a ClientConnection that
 * shares one request handler, scheduler, log and statistics. The server keeps weak pointers, so
 * its list reaches live connections for stop() and abort() without prolonging their lives. A
 * SIGCHLD wait on the same io_context reaps Festival children.
 */
#include "server/synthesis_server.h"

#include "transcription/child_process.h"

#include <csignal>

namespace tts {

SynthesisServer::SynthesisServer(boost::asio::io_context& io, const ServerSettings& settings,
                                 SpeechServices& services, RequestScheduler& scheduler, RequestLog& log,
                                 RequestStats& stats, OpenConnections connections)
    : settings(settings), connections_open(std::move(connections)), listener(io, settings.listen_address, settings.port), child_exits(io, SIGCHLD),
      handler(settings, services), connection_services{handler, scheduler, log, stats, settings.idle_timeout}
{
    listener.start([this](boost::asio::ip::tcp::socket socket) { take_connection(std::move(socket)); },
                   [this] {
                       // Either full count pauses accepting. `this->` reaches the member, since
                       // the constructor's parameter of the same name is not captured.
                       return connections_open.all.open() >= this->settings.max_connections ||
                              connections_open.line.open() >= this->settings.own_max_connections;
                   });
    wait_for_child_exit();
}

std::uint16_t SynthesisServer::port() const { return listener.port(); }

void SynthesisServer::stop()
{
    listener.stop();
    for (const auto& weak : connections)
        if (const auto connection = weak.lock())
            connection->stop();
}

std::size_t SynthesisServer::abort()
{
    std::size_t cut = 0;
    for (const auto& weak : connections)
        if (const auto connection = weak.lock())
            cut += connection->abort() ? 1 : 0;
    return cut;
}

void SynthesisServer::take_connection(boost::asio::ip::tcp::socket socket)
{
    // Takes a place in both counts the pause check reads and hands them to the connection.
    // Numbering starts at 1.
    auto connection = std::make_shared<ClientConnection>(std::move(socket), connection_services,
                                                         std::array{connections_open.all.take(), connections_open.line.take()}, ++accepted);
    // Dropping expired entries at each accept keeps the list from growing with every client ever
    // served.
    connections.remove_if([](const auto& weak) { return weak.expired(); });
    connections.push_back(connection);
    connection->start();
}

void SynthesisServer::wait_for_child_exit()
{
    // One wait delivers one signal, so the handler arms the next. Destroying the signal set ends
    // the wait with an error, and the early return then touches no member.
    child_exits.async_wait([this](const boost::system::error_code& error, int) {
        if (error)
            return;
        reap_festival_children();
        wait_for_child_exit();
    });
}

} // namespace tts
