#include "server/client_connection.h"

#include <boost/asio/write.hpp>

namespace tts {
namespace {
const std::string line_too_long_response = "error Request line too long\n";
}

ClientConnection::ClientConnection(boost::asio::ip::tcp::socket socket, const RequestHandler& handler)
    : handler(handler), socket(std::move(socket))
{
}

void ClientConnection::start() { process_input(); }

void ClientConnection::process_input()
{
    const std::size_t line_end = pending_input.find('\n', scanned_bytes);
    if (line_end != std::string::npos) {
        response = handler.handle_request(std::string_view(pending_input).substr(0, line_end), state);
        pending_input.erase(0, line_end + 1);
        scanned_bytes = 0;
        send_response();
        return;
    }
    scanned_bytes = pending_input.size();
    if (pending_input.size() > max_request_line_bytes) {
        pending_input.clear();
        scanned_bytes = 0;
        response = line_too_long_response;
        close_after_response = true;
        send_response();
        return;
    }
    socket.async_read_some(boost::asio::buffer(read_buffer),
                           [self = shared_from_this()](const boost::system::error_code& error, std::size_t count) {
                               self->handle_read(error, count);
                           });
}

void ClientConnection::send_response()
{
    boost::asio::async_write(socket, boost::asio::buffer(response),
                             [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                                 self->handle_write(error);
                             });
}

void ClientConnection::handle_read(const boost::system::error_code& error, std::size_t count)
{
    if (error)
        return;
    pending_input.append(read_buffer.data(), count);
    process_input();
}

void ClientConnection::handle_write(const boost::system::error_code& error)
{
    response.clear();
    if (error)
        return;
    if (close_after_response) {
        boost::system::error_code ignored;
        socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        return;
    }
    process_input();
}

} // namespace tts
