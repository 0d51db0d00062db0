#include "server/synthesis_server.h"

#include "server/client_connection.h"
#include "transcription/child_process.h"

#include <fcntl.h>

#include <csignal>
#include <limits>

namespace tts {
namespace {

constexpr int listen_backlog = std::numeric_limits<int>::max();

// Raises the error of a failed listener step as "<step>: <system text>".
void check_step(const char* step, const boost::system::error_code& error)
{
    if (error)
        throw std::runtime_error(std::string(step) + ": " + error.message());
}

// Sockets must not leak into the Festival children the server starts.
void set_close_on_exec(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }

} // namespace

SynthesisServer::SynthesisServer(boost::asio::io_context& io, const ServerSettings& settings)
    : acceptor(io), child_exits(io, SIGCHLD), handler(settings)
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
    acceptor.listen(listen_backlog, error);
    check_step("listen", error);
    start_accept();
    wait_for_child_exit();
}

std::uint16_t SynthesisServer::port() const { return acceptor.local_endpoint().port(); }

void SynthesisServer::start_accept()
{
    acceptor.async_accept([this](const boost::system::error_code& error, boost::asio::ip::tcp::socket socket) {
        if (!error) {
            set_close_on_exec(socket.native_handle());
            std::make_shared<ClientConnection>(std::move(socket), handler)->start();
        }
        start_accept();
    });
}

void SynthesisServer::wait_for_child_exit()
{
    child_exits.async_wait([this](const boost::system::error_code& error, int) {
        if (error)
            return;
        reap_festival_children();
        wait_for_child_exit();
    });
}

} // namespace tts
