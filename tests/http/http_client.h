#pragma once
// Test support: a blocking HTTP/1.1 client on one keep-alive connection to 127.0.0.1,
// and the server process started with its HTTP front end on a free port.

#include "support/protocol_client.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tts::test {

using HttpAnswer = boost::beast::http::response<boost::beast::http::string_body>;

class HttpClient {
public:
    explicit HttpClient(std::uint16_t port);

    // Sends one request on the connection and reads its answer.
    HttpAnswer request(boost::beast::http::verb method, const std::string& target, const std::string& body = {},
                       const std::vector<std::pair<std::string, std::string>>& headers = {});
    HttpAnswer get(const std::string& target) { return request(boost::beast::http::verb::get, target); }
    HttpAnswer post(const std::string& target, const std::string& body)
    {
        return request(boost::beast::http::verb::post, target, body, {{"Content-Type", "application/json"}});
    }
    // A chunked answer read as it arrives: each chunk's bytes with the time it was
    // complete, measured from the moment the request was sent.
    struct Chunk {
        std::chrono::duration<double, std::milli> arrived;
        std::string bytes;
    };
    struct ChunkedAnswer {
        HttpAnswer head;
        std::vector<Chunk> chunks;
    };
    ChunkedAnswer post_chunked(const std::string& target, const std::string& body);
    // True once the server has closed the connection.
    bool closed_by_server();
    boost::asio::ip::tcp::socket& socket() { return socket_; }

private:
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket_;
    boost::beast::flat_buffer buffer;
};

// The error text of a JSON error answer.
std::string error_text(const HttpAnswer& answer);

// Waits until something accepts connections on `port` of 127.0.0.1: the line
// protocol's port answers first, the HTTP listener opens a moment later.
void wait_until_accepting(std::uint16_t port);

// tts-server in `directory` with "-w" on a free port besides `extra_arguments`.
class HttpServerProcess {
public:
    explicit HttpServerProcess(const std::filesystem::path& directory, std::vector<std::string> extra_arguments = {});

    std::uint16_t http_port() const { return http_port_; }
    HttpClient client() const { return HttpClient(http_port_); }
    ServerProcess& line_server() { return server; }

private:
    std::uint16_t http_port_;
    ServerProcess server;
};

} // namespace tts::test
