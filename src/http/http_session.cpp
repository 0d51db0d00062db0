#include "http/http_session.h"

#include "scheduling/slice_boundary.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <sstream>

namespace tts {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;

// How long a request body, or the writing of an answer, may take.
constexpr std::chrono::seconds transfer_timeout{60};
constexpr std::size_t idle_read_bytes = 4096;
constexpr std::string_view continue_answer = "HTTP/1.1 100 Continue\r\n\r\n";
// A request head may hold a MaryTTS query whose text is as long as a body's could be.
constexpr std::uint32_t max_head_bytes = 64 << 10;

// Beast reads "gzip, chunked" as chunked and hands over the still compressed body: every
// transfer coding but chunked alone is refused.
bool transfer_coding_supported(const HttpRequest& head)
{
    const auto coding = head[http::field::transfer_encoding];
    return coding.empty() || beast::iequals(coding, "chunked");
}

// A request the parser refused, as opposed to a connection that ended or timed out.
bool is_malformed(const boost::system::error_code& error)
{
    return error.category() == http::make_error_code(http::error::bad_target).category() &&
           error != http::error::end_of_stream && error != http::error::partial_message;
}

// A connection over the cap: its request is read, the status, health and readiness
// endpoints are answered as usual (they run on the I/O thread and hold nothing), anything else gets 503; then the
// rest is read and dropped until the client closes, so that closing does not reset the
// connection before the client has read the answer.
class Refusal : public std::enable_shared_from_this<Refusal> {
public:
    Refusal(boost::asio::ip::tcp::socket socket, const HttpRoutes& routes) : stream(std::move(socket)), routes(routes)
    {
        parser.header_limit(max_head_bytes);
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
    static bool always_answered(const HttpRequest& request)
    {
        const std::string path = HttpRoutes::route(request);
        return request.method() == http::verb::get &&
               (path == "/api/status" || path == "/metrics" || path == "/health" || path == "/ready");
    }

    void answer(const boost::system::error_code& error)
    {
        if (!error && always_answered(parser.get())) {
            response = routes.handle(parser.get(), AnswerStream{}).response;
            response.version(parser.get().version());
        } else {
            response = error_exchange(http::status::service_unavailable, "Too many connections").response;
        }
        response.keep_alive(false);
        response.prepare_payload();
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

HttpSession::HttpSession(boost::asio::ip::tcp::socket socket, const HttpServices& services,
                         std::array<ConnectionSlot, 2> slots, std::uint64_t id)
    : services(services), stream(std::move(socket)), slots(std::move(slots)), id(id)
{
    // A streamed answer goes out in small writes as it is rendered; each must leave at
    // once rather than wait for the client's acknowledgement of the one before.
    boost::system::error_code ignored;
    stream.socket().set_option(boost::asio::ip::tcp::no_delay(true), ignored);
    if (services.log.enabled()) {
        boost::system::error_code error;
        const auto endpoint = stream.socket().remote_endpoint(error);
        if (!error)
            peer = endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
    }
}

void HttpSession::start() { read_head(); }

void HttpSession::stop()
{
    stopping = true;
    if (idle)
        close();
}

void HttpSession::wait_idle()
{
    if (stopping) {
        close();
        return;
    }
    if (buffer.size() > 0 && !watching) {
        read_head();
        return;
    }
    idle = true;
    if (watching) {
        // The watch has no timeout: it is started again with one.
        rewatch_for_idle = true;
        boost::system::error_code ignored;
        stream.socket().cancel(ignored);
        return;
    }
    read_idle();
}

void HttpSession::read_idle()
{
    stream.expires_after(idle_timeout);
    watch_client();
}

void HttpSession::watch_client()
{
    watching = true;
    stream.async_read_some(buffer.prepare(idle_read_bytes),
                           [self = shared_from_this()](const boost::system::error_code& error, std::size_t count) {
                               self->watching = false;
                               if (!error)
                                   self->buffer.commit(count);
                               if (self->rewatch_for_idle) {
                                   self->rewatch_for_idle = false;
                                   if (!error || error == boost::asio::error::operation_aborted) {
                                       if (self->buffer.size() > 0) {
                                           self->idle = false;
                                           return self->read_head();
                                       }
                                       return self->read_idle();
                                   }
                               }
                               if (error) {
                                   // The client left: nothing more is done for it.
                                   self->request_handle.cancel();
                                   self->idle = false;
                                   return self->close();
                               }
                               // A request that came while one runs is read once the
                               // answer is out.
                               if (self->idle) {
                                   self->idle = false;
                                   self->read_head();
                               }
                           });
}

void HttpSession::read_head()
{
    parser.emplace();
    parser->body_limit(max_body_bytes);
    parser->header_limit(max_head_bytes);
    stream.expires_after(head_timeout);
    http::async_read_header(stream, buffer, *parser,
                            [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                                self->on_head(error);
                            });
}

void HttpSession::on_head(const boost::system::error_code& error)
{
    keep_alive = false;
    if (error)
        return refuse_request(error);
    const auto& head = parser->get();
    request_version = head.version();
    if (!transfer_coding_supported(head))
        return send(error_exchange(http::status::not_implemented, "Unsupported transfer coding"));
    if (head[http::field::expect] == "100-continue") {
        boost::asio::async_write(stream, boost::asio::buffer(continue_answer),
                                 [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                                     if (error)
                                         return self->close();
                                     self->read_body();
                                 });
        return;
    }
    read_body();
}

void HttpSession::read_body()
{
    stream.expires_after(transfer_timeout);
    http::async_read(stream, buffer, *parser,
                     [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                         self->on_request(error);
                     });
}

void HttpSession::on_request(const boost::system::error_code& error)
{
    if (error)
        return refuse_request(error);
    HttpRequest request = parser->release();
    keep_alive = request.keep_alive();
    stream.expires_never();
    run(std::move(request));
}

void HttpSession::refuse_request(const boost::system::error_code& error)
{
    if (error == http::error::body_limit) {
        send(error_exchange(http::status::payload_too_large, "Request body too large"));
    } else if (error == http::error::header_limit) {
        const std::string_view start(static_cast<const char*>(buffer.data().data()), buffer.size());
        const bool line_too_long = start.find('\n') == std::string_view::npos;
        send(unreadable_request_exchange(line_too_long ? http::status::uri_too_long
                                                       : http::status::request_header_fields_too_large,
                                         "Request head too long", start));
    } else if (is_malformed(error)) {
        send(error_exchange(http::status::bad_request, "Bad request"));
    } else {
        close();
    }
}

void HttpSession::run(HttpRequest request)
{
    const auto start = std::chrono::steady_clock::now();
    std::string route = HttpRoutes::route(request);
    if (!HttpRoutes::runs_on_worker(request)) {
        finish(services.routes.handle(request, {}), route, start);
        return;
    }
    const std::size_t cost = HttpRoutes::memory_cost(request);
    request_handle = services.scheduler.submit(cost, [self = shared_from_this(), request = std::move(request),
                                                      route = std::move(route), start]() mutable {
        std::optional<HttpExchange> exchange;
        auto executor = self->stream.get_executor();
        const std::shared_ptr<std::atomic<std::size_t>> unsent = self->unsent;
        const std::string content_type = HttpRoutes::stream_content_type(request);
        AnswerStream pieces;
        pieces.send = [&self, &executor, &unsent, &content_type](std::string piece) {
            const std::size_t payload = piece.size();
            *unsent += payload;
            boost::asio::post(executor, [self, piece = std::move(piece), payload, content_type]() mutable {
                self->send_piece(std::move(piece), payload, content_type);
            });
            while (*unsent > stream_ahead_bytes)
                park_request();
        };
        pieces.behind = [&unsent] { return *unsent > stream_ahead_bytes; };
        try {
            exchange = self->services.routes.handle(request, pieces);
        } catch (const std::exception&) {
            // Only memory exhaustion gets here.
            self->keep_alive = false;
            exchange = error_exchange(http::status::internal_server_error, "Out of memory");
        }
        // A client that left gets nothing.
        slice_boundary();
        boost::asio::post(executor, [self = std::move(self), exchange = std::move(*exchange),
                                     route = std::move(route), start]() mutable {
            self->finish(std::move(exchange), route, start);
        });
    });
    // A request the client sent behind this one is already in the buffer: no watch.
    if (buffer.size() == 0)
        watch_client();
}

void HttpSession::finish(HttpExchange exchange, const std::string& route, std::chrono::steady_clock::time_point start)
{
    request_handle = {};
    const double milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    services.stats.record(milliseconds, !exchange.streamed && exchange.response.result_int() >= 400);
    if (services.log.enabled()) {
        RequestRecord record;
        record.connection = id;
        record.peer = peer;
        record.front_end = "http";
        record.kind = route;
        record.voice = exchange.voice;
        record.text_bytes = exchange.text_bytes;
        record.audio_seconds = exchange.audio_seconds;
        record.milliseconds = milliseconds;
        record.outcome = exchange.outcome;
        services.log.request(record);
    }
    if (streaming)
        end_stream(exchange.streamed);
    else
        send(std::move(exchange));
}

void HttpSession::send_piece(std::string piece, std::size_t payload, const std::string& content_type)
{
    if (!streaming) {
        streaming = true;
        // An HTTP/1.0 client knows no chunks: it gets the bytes as they are, ended by the
        // connection's close.
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + content_type + "\r\n";
        if (chunked_stream())
            head += "Transfer-Encoding: chunked\r\n";
        if (!keep_alive || stopping || !chunked_stream())
            head += "Connection: close\r\n";
        head += "\r\n";
        queued.emplace_back(std::move(head), 0);
    }
    if (piece.empty())
        return;
    if (!chunked_stream()) {
        queued.emplace_back(std::move(piece), payload);
        write_queued();
        return;
    }
    std::ostringstream chunk;
    chunk << std::hex << piece.size() << "\r\n" << piece << "\r\n";
    queued.emplace_back(chunk.str(), payload);
    write_queued();
}

void HttpSession::end_stream(bool complete)
{
    stream_ended = true;
    keep_after_stream = complete && keep_alive && !stopping && chunked_stream();
    if (complete && chunked_stream())
        queued.emplace_back("0\r\n\r\n", 0);
    write_queued();
}

void HttpSession::write_queued()
{
    if (writing)
        return;
    if (queued.empty()) {
        if (stream_ended) {
            streaming = false;
            stream_ended = false;
            answered(keep_after_stream);
        }
        return;
    }
    writing = true;
    stream.expires_after(transfer_timeout);
    boost::asio::async_write(stream, boost::asio::buffer(queued.front().first),
                             [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                                 self->writing = false;
                                 if (error) {
                                     self->queued.clear();
                                     self->request_handle.cancel();
                                     return self->close();
                                 }
                                 *self->unsent -= self->queued.front().second;
                                 self->queued.pop_front();
                                 if (*self->unsent <= stream_ahead_bytes)
                                     self->request_handle.resume();
                                 self->write_queued();
                             });
}

void HttpSession::answered(bool again)
{
    if (!again)
        return close();
    wait_idle();
}

void HttpSession::send(HttpExchange exchange)
{
    response.emplace(std::move(exchange.response));
    response->version(request_version);
    response->keep_alive(keep_alive && !stopping);
    response->prepare_payload();
    stream.expires_after(transfer_timeout);
    http::async_write(stream, *response, [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
        if (error)
            return self->close();
        const bool again = self->response->keep_alive();
        self->response.reset();
        self->answered(again);
    });
}

void HttpSession::close()
{
    boost::system::error_code ignored;
    stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
    stream.socket().close(ignored);
}

void refuse_connection(boost::asio::ip::tcp::socket socket, const HttpRoutes& routes)
{
    std::make_shared<Refusal>(std::move(socket), routes)->start();
}

} // namespace tts
