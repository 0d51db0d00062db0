/*
 * Gives a connection one answer and then winds it down. Each step starts one asynchronous
 * operation whose callback starts the next: read the request, write the answer, shut down sending,
 * then read and discard until an error closes the stream. Each callback holds a shared pointer to
 * the object, which therefore lives as long as an operation is pending.
 */
#include "http/connection_refusal.h"

#include "http/http_limits.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <array>
#include <memory>

namespace tts {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;

class Refusal : public std::enable_shared_from_this<Refusal> {
public:
    Refusal(boost::asio::ip::tcp::socket socket, const HttpRoutes& routes) : stream(std::move(socket)), routes(routes)
    {
        parser.header_limit(max_head_bytes);
        // A body longer than 4096 bytes fails the read, and answer() turns any read error into the
        // 503.
        parser.body_limit(idle_read_bytes);
    }

    void start()
    {
        stream.expires_after(head_timeout);
        http::async_read(stream, buffer, parser,
                         [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                             self->answer(error);
                         });
    }

private:
    void answer(const boost::system::error_code& error)
    {
        if (!error && HttpRoutes::answered_over_cap(parser.get())) {
            // The empty stream suffices because routes marked over_cap answer in one piece and do
            // not use it.
            response = routes.handle(parser.get(), {}).response;
            response.version(parser.get().version());
        } else {
            response = error_exchange(http::status::service_unavailable, "Too many connections").response;
        }
        response.keep_alive(false);
        response.prepare_payload();
        // drain() does not renew this deadline, so the write and the draining share one span of 10
        // seconds.
        stream.expires_after(head_timeout);
        http::async_write(stream, response, [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
            boost::system::error_code ignored;
            self->stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
            if (error)
                return self->stream.close();
            self->drain();
        });
    }

    void drain()
    {
        stream.async_read_some(boost::asio::buffer(scratch),
                               [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                                   // The client's orderly close also arrives here as an error, end
                                   // of stream.
                                   if (error)
                                       return self->stream.close();
                                   self->drain();
                               });
    }

    beast::tcp_stream stream;
    const HttpRoutes& routes;
    beast::flat_buffer buffer;
    http::request_parser<http::string_body> parser;
    HttpResponse response;
    std::array<char, idle_read_bytes> scratch{};
};

} // namespace

void refuse_connection(boost::asio::ip::tcp::socket socket, const HttpRoutes& routes)
{
    // shared_from_this() needs an existing shared owner, so start() is called after construction.
    std::make_shared<Refusal>(std::move(socket), routes)->start();
}

} // namespace tts
