#include "http/http_server.h"


namespace tts {

HttpServer::HttpServer(boost::asio::io_context& io, const HttpSettings& settings, SpeechServices& speech,
                       RequestScheduler& scheduler, RequestLog& log, RequestStats& stats, OpenConnections connections)
    : settings(settings), listener(io, settings.listen_address, settings.port), connections(connections),
      routes(settings, speech, StatusSources{scheduler, speech, connections, stats}, settings.token),
      services{routes, scheduler, log, stats}
{
    listener.start([this](boost::asio::ip::tcp::socket socket) { take_connection(std::move(socket)); },
                   [] { return false; });
}

std::uint16_t HttpServer::port() const { return listener.port(); }

void HttpServer::stop()
{
    listener.stop();
    for (const auto& weak : sessions)
        if (const auto session = weak.lock())
            session->stop();
}

std::size_t HttpServer::abort()
{
    std::size_t cut = 0;
    for (const auto& weak : sessions)
        if (const auto session = weak.lock())
            cut += session->abort() ? 1 : 0;
    return cut;
}

void HttpServer::take_connection(boost::asio::ip::tcp::socket socket)
{
    // Over the shared cap a client still gets an answer: 503, then the connection closes.
    if (connections.all.open() >= settings.max_connections || connections.http.open() >= settings.own_max_connections) {
        refuse_connection(std::move(socket), routes);
        return;
    }
    auto session = std::make_shared<HttpSession>(std::move(socket), services,
                                                 std::array{connections.all.take(), connections.http.take()}, ++accepted);
    sessions.remove_if([](const auto& weak) { return weak.expired(); });
    sessions.push_back(session);
    session->start();
}

} // namespace tts
