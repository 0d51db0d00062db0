#include "server/synthesis_server.h"

#include "transcription/child_process.h"

#include <fcntl.h>

#include <csignal>
#include <limits>

namespace tts {
namespace {

constexpr int listen_backlog = std::numeric_limits<int>::max();
// How long accepting pauses at the connection cap before the count is looked at again.
constexpr std::chrono::milliseconds cap_recheck_delay{50};
// How long accepting pauses when the system has no descriptor or memory for a socket.
constexpr std::chrono::milliseconds exhaustion_delay{200};

// Raises the error of a failed listener step as "<step>: <system text>".
void check_step(const char* step, const boost::system::error_code& error)
{
    if (error)
        throw std::runtime_error(std::string(step) + ": " + error.message());
}

// Sockets must not leak into the Festival children the server starts.
void set_close_on_exec(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }

// Errors that say the system is out of something a new socket needs: retrying at once
// would fail the same way.
bool is_exhaustion(const boost::system::error_code& error)
{
    namespace errc = boost::system::errc;
    return error == errc::too_many_files_open || error == errc::too_many_files_open_in_system ||
           error == errc::no_buffer_space || error == errc::not_enough_memory;
}

} // namespace

SynthesisServer::SynthesisServer(boost::asio::io_context& io, const ServerSettings& settings,
                                 SpeechServices& services, RequestScheduler& scheduler, RequestLog& log)
    : settings(settings), acceptor(io), child_exits(io, SIGCHLD), accept_pause(io), handler(settings, services),
      connection_services{handler, scheduler, log}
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

void SynthesisServer::stop()
{
    stopping = true;
    boost::system::error_code ignored;
    acceptor.close(ignored);
    accept_pause.cancel();
    for (const auto& weak : connections)
        if (const auto connection = weak.lock())
            connection->stop();
    connections.clear();
}

void SynthesisServer::start_accept()
{
    if (stopping)
        return;
    if (slots.open() >= settings.max_connections) {
        pause_accept(cap_recheck_delay);
        return;
    }
    acceptor.async_accept([this](const boost::system::error_code& error, boost::asio::ip::tcp::socket socket) {
        if (error == boost::asio::error::operation_aborted || stopping)
            return;
        if (is_exhaustion(error)) {
            pause_accept(exhaustion_delay);
            return;
        }
        if (!error) {
            set_close_on_exec(socket.native_handle());
            auto connection =
                std::make_shared<ClientConnection>(std::move(socket), connection_services, slots.take(), ++accepted);
            connections.remove_if([](const auto& weak) { return weak.expired(); });
            connections.push_back(connection);
            connection->start();
        }
        start_accept();
    });
}

void SynthesisServer::pause_accept(std::chrono::milliseconds delay)
{
    accept_pause.expires_after(delay);
    accept_pause.async_wait([this](const boost::system::error_code& error) {
        if (!error)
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
