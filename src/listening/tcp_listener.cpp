#include "listening/tcp_listener.h"

#include <fcntl.h>

#include <limits>
#include <stdexcept>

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

TcpListener::TcpListener(boost::asio::io_context& io, const std::string& address, std::uint16_t port)
    : acceptor_(io), pause_(io)
{
    using boost::asio::ip::tcp;
    boost::system::error_code error;
    acceptor_.open(tcp::v4(), error);
    check_step("open", error);
    set_close_on_exec(acceptor_.native_handle());
    acceptor_.set_option(tcp::acceptor::reuse_address(true), error);
    check_step("set_option", error);
    const auto ip = boost::asio::ip::make_address_v4(address, error);
    check_step("bind", error);
    acceptor_.bind(tcp::endpoint(ip, port), error);
    check_step("bind", error);
    acceptor_.listen(listen_backlog, error);
    check_step("listen", error);
}

void TcpListener::start(AcceptHandler on_accept, CapacityCheck at_capacity)
{
    on_accept_ = std::move(on_accept);
    at_capacity_ = std::move(at_capacity);
    accept();
}

void TcpListener::stop()
{
    stopped_ = true;
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    pause_.cancel();
}

std::uint16_t TcpListener::port() const { return acceptor_.local_endpoint().port(); }

void TcpListener::accept()
{
    if (stopped_)
        return;
    if (at_capacity_()) {
        pause(cap_recheck_delay);
        return;
    }
    acceptor_.async_accept([this](const boost::system::error_code& error, boost::asio::ip::tcp::socket socket) {
        if (error == boost::asio::error::operation_aborted || stopped_)
            return;
        if (is_exhaustion(error)) {
            pause(exhaustion_delay);
            return;
        }
        if (!error) {
            set_close_on_exec(socket.native_handle());
            on_accept_(std::move(socket));
        }
        accept();
    });
}

void TcpListener::pause(std::chrono::milliseconds delay)
{
    pause_.expires_after(delay);
    pause_.async_wait([this](const boost::system::error_code& error) {
        if (!error)
            accept();
    });
}

} // namespace tts
