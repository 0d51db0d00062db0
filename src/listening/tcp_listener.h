#pragma once
// A listening TCP socket and its accept loop, shared by the front ends. Accepted sockets
// are close-on-exec and handed on one at a time. Accepting pauses, instead of spinning,
// while the front end is at its connection cap and when the system has no descriptor or
// memory for a new socket.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <functional>
#include <string>

namespace tts {

class TcpListener {
public:
    using AcceptHandler = std::function<void(boost::asio::ip::tcp::socket)>;
    // Whether the front end can take no connection now.
    using CapacityCheck = std::function<bool()>;

    // Opens the listener on `address` (IPv4) and `port`; throws std::runtime_error
    // "<step>: <system text>" naming the failed step. Accepting starts with start().
    TcpListener(boost::asio::io_context& io, const std::string& address, std::uint16_t port);

    void start(AcceptHandler on_accept, CapacityCheck at_capacity);

    // Closes the listener; no handler runs afterwards.
    void stop();

    std::uint16_t port() const;

private:
    void accept();
    void pause(std::chrono::milliseconds delay);

    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer pause_;
    AcceptHandler on_accept_;
    CapacityCheck at_capacity_;
    bool stopped_ = false;
};

} // namespace tts
