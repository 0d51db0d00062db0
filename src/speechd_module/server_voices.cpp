/*
 * Makes one blocking HTTP GET out of a chain of asynchronous steps: resolve, connect, write, read,
 * each started by the handler of the one before. The handlers share failure and finished with the
 * function, which runs them on its own io_context for a bounded time. Whatever stops the chain
 * early becomes an exception; a complete 200 answer goes to parse_server_voices.
 */
#include "speechd_module/server_voices.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <stdexcept>

namespace tts::speechd {

namespace {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
constexpr std::size_t max_voice_list_bytes = 1024 * 1024;
} // namespace

std::vector<OfferedVoice> fetch_server_voices(const ServerEndpoint& endpoint, const std::string& token,
                                              std::chrono::milliseconds timeout)
{
    asio::io_context io;
    asio::ip::tcp::resolver resolver(io);
    beast::tcp_stream stream(io);
    http::request<http::empty_body> request(http::verb::get, endpoint.path_prefix + "/voices", 11);
    request.set(http::field::host, endpoint.host);
    if (!token.empty())
        request.set(http::field::authorization, "Bearer " + token);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(max_voice_list_bytes);
    boost::system::error_code failure;
    bool finished = false;
    // This deadline covers the stream's connect, write and read but not the resolver, which
    // run_for bounds.
    stream.expires_after(timeout);
    resolver.async_resolve(endpoint.host, endpoint.port, [&](auto error, auto addresses) {
        if (error)
            return void(failure = error);
        stream.async_connect(addresses, [&](auto error, auto) {
            if (error)
                return void(failure = error);
            http::async_write(stream, request, [&](auto error, auto) {
                if (error)
                    return void(failure = error);
                http::async_read(stream, buffer, parser, [&](auto error, auto) {
                    failure = error;
                    finished = !error;
                });
            });
        });
    });
    // Returns when the chain has ended or the time is up. Handlers still pending then are not run,
    // so their references to these locals go unused.
    io.run_for(timeout);
    // With failure still unset no step reported an error, so the time ran out first.
    if (!finished)
        throw std::runtime_error("no voice list from the server: " +
                                 (failure ? failure.message() : std::string("no answer in time")));
    if (parser.get().result() != http::status::ok)
        throw std::runtime_error("the server answered " + std::to_string(parser.get().result_int()) +
                                 " to the voice list: " + parser.get().body());
    return parse_server_voices(parser.get().body());
}

} // namespace tts::speechd
