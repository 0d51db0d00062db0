/*
 * Builds the front end: the routes, the services each session gets, and the listener that accepts
 * clients. The members are made in that order because each uses the one before.
 */
#include "http/http_server.h"

#include "http/connection_refusal.h"

namespace tts {

HttpServer::HttpServer(boost::asio::io_context& io, const HttpSettings& settings, SpeechServices& speech,
                       RequestScheduler& scheduler, RequestLog& log, RequestStats& stats,
                       const OpenConnections& connections)
    : routes(settings, speech, StatusSources{scheduler, speech, connections, stats}, settings.token),
      services{routes, scheduler, log, stats},
      listener(
          io, settings.front_end, connections.all, connections.http,
          [this](boost::asio::ip::tcp::socket socket, std::array<ConnectionSlot, 2> slots, std::uint64_t id) {
              // The callback reaches the members through this, so the server must stay where it
              // was built while the listener can call it.
              return std::make_shared<HttpSession>(std::move(socket), services, std::move(slots), id);
          },
          // Over the shared cap a client still gets an answer: 503, then the connection closes.
          [this](boost::asio::ip::tcp::socket socket) { refuse_connection(std::move(socket), routes); })
{
}

} // namespace tts
