/*
 * Wires the line protocol together by building one shared request handler and giving the listener
 * a factory that wraps accepted sockets in connections.
 */
#include "server/line_server.h"

namespace tts {

LineServer::LineServer(boost::asio::io_context& io, const FrontEndSettings& settings, const RenderSettings& rendering,
                       std::chrono::seconds idle_timeout, SpeechServices& speech, RequestScheduler& scheduler,
                       RequestLog& log, RequestStats& stats, const OpenConnections& connections)
    : handler(rendering, speech), services{handler, scheduler, log, stats, idle_timeout},
      listener(io, settings, connections.all, connections.line,
               [this](boost::asio::ip::tcp::socket socket, std::array<ConnectionSlot, 2> slots, std::uint64_t id) {
                   // Connections keep a reference to `services`, which itself refers to `handler`,
                   // so both must outlive them.
                   return std::make_shared<LineConnection>(std::move(socket), services, std::move(slots), id);
               })
{
}

} // namespace tts
