/*
 * Connects the listener to the sessions: one callback wraps an accepted socket in a
 * WyomingSession, the other answers a refused socket and closes it without making a session.
 */
#include "wyoming/wyoming_server.h"

#include "wyoming/wyoming_event.h"

#include <boost/asio/write.hpp>

namespace tts {
namespace {

// A connection over the cap: one error event, then the connection closes.
void refuse_connection(boost::asio::ip::tcp::socket socket)
{
    // async_write returns before the bytes are out and its buffer only points at the string, so
    // the handler shares ownership of socket and text until the write ends, whether it succeeds or
    // fails.
    auto held = std::make_shared<boost::asio::ip::tcp::socket>(std::move(socket));
    auto answer = std::make_shared<const std::string>(encode_event("error", {{"text", "Too many connections"}}));
    boost::asio::async_write(*held, boost::asio::buffer(*answer), [held, answer](const boost::system::error_code&, std::size_t) {
        boost::system::error_code ignored;
        held->shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        held->close(ignored);
    });
}

} // namespace

// `services` is declared before `listener` and so is ready when the callback, which reads it
// through `this`, is handed over.
WyomingServer::WyomingServer(boost::asio::io_context& io, const FrontEndSettings& settings,
                             const RenderSettings& rendering, SpeechServices& speech, RequestScheduler& scheduler,
                             RequestLog& log, RequestStats& stats, const OpenConnections& connections)
    : services{rendering, speech, scheduler, log, stats},
      listener(
          io, settings, connections.all, connections.wyoming,
          [this](boost::asio::ip::tcp::socket socket, std::array<ConnectionSlot, 2> slots, std::uint64_t id) {
              return std::make_shared<WyomingSession>(std::move(socket), services, std::move(slots), id);
          },
          refuse_connection)
{
}

} // namespace tts
