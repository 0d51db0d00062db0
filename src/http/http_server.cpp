#include "http/http_server.h"

#include <fcntl.h>

#include <stdexcept>

namespace tts {
namespace {

void check_step(const char* step, const boost::system::error_code& error)
{
    if (error)
        throw std::runtime_error(std::string("HTTP ") + step + ": " + error.message());
}

// Sockets must not leak into the Festival children the server starts.
void set_close_on_exec(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }

} // namespace

HttpServer::HttpServer(boost::asio::io_context& io, const HttpSettings& settings, SpeechServices& speech,
                       RequestScheduler& scheduler, RequestLog& log, ConnectionSlots shared_slots)
    : settings(settings), acceptor(io), shared_slots(std::move(shared_slots)),
      routes(settings, speech, StatusSources{scheduler, speech, this->shared_slots, own_slots, stats}, settings.token),
      services{routes, scheduler, log, stats}
{
    using boost::asio::ip::tcp;
    boost::system::error_code error;
    acceptor.open(tcp::v4(), error);
    check_step("open", error);
    set_close_on_exec(acceptor.native_handle());
    acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    check_step("set_option", error);
    const auto address = boost::asio::ip::make_address_v4(settings.listen_address, error);
    check_step("bind", error);
    acceptor.bind(tcp::endpoint(address, settings.port), error);
    check_step("bind", error);
    acceptor.listen(boost::asio::socket_base::max_listen_connections, error);
    check_step("listen", error);
    start_accept();
}

std::uint16_t HttpServer::port() const { return acceptor.local_endpoint().port(); }

void HttpServer::stop()
{
    stopping = true;
    boost::system::error_code ignored;
    acceptor.close(ignored);
    for (const auto& weak : sessions)
        if (const auto session = weak.lock())
            session->stop();
    sessions.clear();
}

void HttpServer::start_accept()
{
    acceptor.async_accept([this](const boost::system::error_code& error, boost::asio::ip::tcp::socket socket) {
        if (error == boost::asio::error::operation_aborted || stopping)
            return;
        if (!error) {
            set_close_on_exec(socket.native_handle());
            if (shared_slots.open() >= settings.max_connections) {
                refuse_connection(std::move(socket));
            } else {
                auto session = std::make_shared<HttpSession>(
                    std::move(socket), services, std::array{shared_slots.take(), own_slots.take()}, ++accepted);
                sessions.remove_if([](const auto& weak) { return weak.expired(); });
                sessions.push_back(session);
                session->start();
            }
        }
        start_accept();
    });
}

} // namespace tts
