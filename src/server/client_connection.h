#pragma once
// One client: reads its byte stream, cuts it into lines at line feeds, answers every
// complete line in order, one at a time. Exactly one asynchronous operation (a read or
// a write) is outstanding at any moment, and it owns the connection.

#include "server/request_handler.h"

#include <boost/asio/ip/tcp.hpp>

#include <array>
#include <memory>
#include <string>

namespace tts {

// A line that grows past this without a line feed is refused and the connection closed.
inline constexpr std::size_t max_request_line_bytes = 1 << 20;

class ClientConnection : public std::enable_shared_from_this<ClientConnection> {
public:
    ClientConnection(boost::asio::ip::tcp::socket socket, const RequestHandler& handler);

    // Handles whatever is pending, or starts the first read.
    void start();

private:
    void process_input();
    void handle_read(const boost::system::error_code& error, std::size_t count);
    void handle_write(const boost::system::error_code& error);
    void send_response();

    static constexpr std::size_t read_buffer_size = 1024;

    // Declared first so that it is destroyed last: its teardown may talk to a child.
    ConnectionState state;
    const RequestHandler& handler;
    boost::asio::ip::tcp::socket socket;
    std::array<char, read_buffer_size> read_buffer{};
    std::string pending_input;
    // Leading bytes of pending_input already known to hold no line feed.
    std::size_t scanned_bytes = 0;
    std::string response;
    bool close_after_response = false;
};

} // namespace tts
