/*
 * Carries one connection through a loop of handlers: read_head, on_head, read_body, on_request and
 * run take a request in, finish sends its answer whole or ends its stream, and answered starts the
 * loop again or closes. Pieces rendered on a worker are posted to the stream's executor, where
 * send_piece frames and queues them, while the shared SendAhead count holds back a request whose
 * client is slow. The idle flag says that a waiting connection may be closed, and aborted drops
 * what a cancelled request still delivers. Pending reads and writes hold a shared_ptr to the
 * session, so one must own it before start().
 */
#include "http/http_session.h"

#include "connection/peer_address.h"
#include "connection/server_stopping.h"
#include "connection/worker_request.h"
#include "http/http_limits.h"
#include "http/speech_events.h"
#include "slicing/slice_boundary.h"

#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <nlohmann/json.hpp>

#include <sstream>

namespace tts {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;

constexpr std::string_view continue_answer = "HTTP/1.1 100 Continue\r\n\r\n";
constexpr std::string_view last_chunk = "0\r\n\r\n";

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
    // Comparing categories singles out the errors of Beast's HTTP parser; a socket error or a
    // timeout belongs to another category and gets no answer. end_of_stream and partial_message
    // share the parser's category but mean that the connection ended, so they are excluded by
    // name.
    return error.category() == http::make_error_code(http::error::bad_target).category() &&
           error != http::error::end_of_stream && error != http::error::partial_message;
}

// `piece` as one chunk of a chunked body.
std::string chunk_of(std::string_view piece)
{
    // The size is written in hexadecimal: a piece of 26 bytes becomes "1a", a line end, the bytes
    // and a line end. An empty piece would come out equal to last_chunk and end the body early, so
    // callers must not pass one.
    std::ostringstream chunk;
    chunk << std::hex << piece.size() << "\r\n" << piece << "\r\n";
    return chunk.str();
}

} // namespace

// Members are initialised in the order of their declaration, and the list relies on it: recorder
// takes the peer address from stream, and outgoing takes both stream and ahead. services is kept
// as a reference and must outlive the session. The queue's owner callback calls shared_from_this()
// only when it runs, as no shared_ptr owns the object during construction.
HttpSession::HttpSession(boost::asio::ip::tcp::socket socket, const HttpServices& services,
                         std::array<ConnectionSlot, 2> slots, std::uint64_t id)
    : services(services), stream(std::move(socket)), slots(std::move(slots)),
      recorder(services.log, services.stats, "http", id,
               services.log.enabled() ? peer_address(stream.socket()) : std::string()),
      ahead(std::make_shared<SendAhead>(stream_ahead_bytes)),
      outgoing(stream, ahead,
               {.owner = [this] { return std::shared_ptr<void>(shared_from_this()); },
                .writing = [this] { stream.expires_after(transfer_timeout); },
                .drained =
                    [this] {
                        // The queue can also run empty between two pieces of an answer still being
                        // rendered. Only after end_stream has set stream_ended does an empty queue
                        // mean that the answer is out.
                        if (!stream_ended)
                            return;
                        streaming = false;
                        stream_ended = false;
                        answered(keep_after_stream);
                    },
                .failed =
                    [this] {
                        request_handle.cancel();
                        close();
                    }}),
      idle_watch(stream.get_executor(), idle_timeout)
{
    // A streamed answer goes out in small writes as it is rendered; each must leave at
    // once rather than wait for the client's acknowledgement of the one before.
    boost::system::error_code ignored;
    stream.socket().set_option(boost::asio::ip::tcp::no_delay(true), ignored);
}

void HttpSession::start()
{
    idle_watch.start(weak_from_this(), {.may_close = [this] { return idle; }, .close = [this] { close(); }});
    read_head();
}

void HttpSession::stop()
{
    // A busy connection only gets the flag: send, send_piece and end_stream give up keep-alive
    // because of it, and answered closes.
    stopping = true;
    if (idle)
        close();
}

bool HttpSession::abort()
{
    // finish clears request_running, so an answer that is complete and only waiting to be written
    // is left alone and gives false here.
    if (!request_running || aborted)
        return false;
    // From here on send_piece and finish drop what the request still delivers; without the flag,
    // finish would send a second answer after the 503.
    aborted = true;
    request_handle.cancel();
    if (!streaming) {
        keep_alive = false;
        send(error_exchange(http::status::service_unavailable, std::string(server_stopping_text)));
        return true;
    }
    if (stream_type == event_stream_type && chunked_stream())
        outgoing.push(chunk_of(server_event("error", nlohmann::json{{"error", server_stopping_text}}.dump())));
    // Without its last chunk the client sees the answer cut short.
    end_stream(false);
    return true;
}

void HttpSession::watch_client()
{
    // Two reads must not be outstanding on the stream at once: the flag keeps answered from
    // starting read_head while this one still fills buffer.
    watching = true;
    stream.async_read_some(buffer.prepare(idle_read_bytes),
                           [self = shared_from_this()](const boost::system::error_code& error, std::size_t count) {
                               self->watching = false;
                               // Closing the connection from this side also ends the read with an
                               // error and leads here, so the steps below must bear being
                               // repeated.
                               if (error) {
                                   // The client left: nothing more is done for it.
                                   self->request_handle.cancel();
                                   self->idle = false;
                                   return self->close();
                               }
                               self->buffer.commit(count);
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
    // A Beast parser takes in a single message, so each request gets a new one, its limits set
    // before reading starts. buffer is kept, as it may already hold the beginning of this request.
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
    // Stays false until on_request has the whole message. An answer sent before that closes the
    // connection, because body bytes left unread would otherwise be taken for the next request's
    // head.
    keep_alive = false;
    if (error)
        return refuse_request(error);
    const auto& head = parser->get();
    request_version = head.version();
    if (!transfer_coding_supported(head))
        return send(error_exchange(http::status::not_implemented, "Unsupported transfer coding"));
    if (head[http::field::expect] == "100-continue") {
        // The client may hold its body back until this interim answer arrives, so the body is read
        // only after the write has finished.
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
    // Rendering may outlast transfer_timeout. A deadline left standing would also apply to the
    // watch read that run starts, and its failure counts as the client leaving.
    stream.expires_never();
    run(std::move(request));
}

void HttpSession::refuse_request(const boost::system::error_code& error)
{
    if (error == http::error::body_limit) {
        send(error_exchange(http::status::payload_too_large, "Request body too large"));
    } else if (error == http::error::header_limit) {
        // The bytes read so far tell what was too long: without a line end among them the request
        // line alone used up the limit, which gives 414; otherwise the header fields did, which
        // gives 431.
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
    // Other routes are answered right here, with an empty function for pieces, and go through the
    // same finish as those from a worker.
    if (!HttpRoutes::runs_on_worker(request)) {
        finish(services.routes.handle(request, {}), route, start);
        return;
    }
    request_running = true;
    // Taken before request is moved into the work callback below.
    const std::size_t cost = HttpRoutes::memory_cost(request);
    auto self = shared_from_this();
    request_handle = submit_to_worker<HttpExchange>(
        services.scheduler, cost, stream.get_executor(),
        {.work = [self, request = std::move(request), route, start] {
             return self->answer_on_worker(request, route, start);
         },
         .out_of_memory =
             [self] {
                 self->keep_alive = false;
                 return error_exchange(http::status::internal_server_error, "Out of memory");
             },
         .done = [self, route, start](HttpExchange exchange) { self->finish(std::move(exchange), route, start); }});
    ahead->follow(request_handle);
    // A request the client sent behind this one is already in the buffer: no watch.
    if (buffer.size() == 0)
        watch_client();
}

HttpExchange HttpSession::answer_on_worker(const HttpRequest& request, const std::string& route,
                                           std::chrono::steady_clock::time_point start)
{
    const auto self = shared_from_this();
    const AnswerStream pieces = [this, &self](std::string_view content_type, std::string piece) {
        // Counted before the piece is posted, so that its write cannot be accounted for before the
        // piece itself. The wait comes last, since a client can only catch up on bytes already on
        // their way to it.
        ahead->handed(piece.size());
        boost::asio::post(stream.get_executor(),
                          [self, piece = std::move(piece), type = std::string(content_type)]() mutable {
                              self->send_piece(std::move(piece), type);
                          });
        ahead->wait_for_client();
    };
    HttpExchange exchange = services.routes.handle(request, pieces);
    if (exchange.cancelled) {
        // Its log line, and nothing for the client, who has left.
        record(exchange, route, start);
        throw RequestCancelled();
    }
    return exchange;
}

void HttpSession::finish(HttpExchange exchange, const std::string& route, std::chrono::steady_clock::time_point start)
{
    // Cleared for an aborted request too, although its client has already been dealt with by
    // abort(). Whether to send or to end a stream depends on streaming, which the first send_piece
    // sets, so posted pieces must have been handled before this runs.
    request_handle = {};
    ahead->follow({});
    request_running = false;
    if (aborted)
        return;
    record(exchange, route, start);
    if (streaming)
        end_stream(exchange.streamed);
    else
        send(std::move(exchange));
}

void HttpSession::record(const HttpExchange& exchange, const std::string& route,
                         std::chrono::steady_clock::time_point start) const
{
    RequestRecord entry;
    entry.kind = route;
    entry.voice = exchange.voice;
    entry.text_bytes = exchange.text_bytes;
    entry.audio_seconds = exchange.audio_seconds;
    entry.outcome = exchange.outcome;
    recorder.record(std::move(entry), start);
}

void HttpSession::send_piece(std::string piece, const std::string& content_type)
{
    if (aborted)
        return;
    // The size before framing, the same number answer_on_worker gave to ahead. The answer's head
    // and the chunk's size line are left out of the count.
    const std::size_t counted = piece.size();
    if (!streaming) {
        streaming = true;
        stream_type = content_type;
        // An HTTP/1.0 client knows no chunks: it gets the bytes as they are, ended by the
        // connection's close.
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + content_type + "\r\n";
        if (chunked_stream())
            head += "Transfer-Encoding: chunked\r\n";
        if (!keep_alive || stopping || !chunked_stream())
            head += "Connection: close\r\n";
        head += "\r\n";
        outgoing.push(std::move(head));
    }
    // An empty first piece still sends the head, but must not become a chunk.
    if (piece.empty())
        return;
    outgoing.push(chunked_stream() ? chunk_of(piece) : std::move(piece), counted);
}

void HttpSession::end_stream(bool complete)
{
    stream_ended = true;
    // stopping is read again, as stop() may have come after the head went out. If bytes are
    // queued, the drained callback calls answered later; with an empty queue nothing would, hence
    // the direct call below. It passes false because an answer without a last chunk ends with the
    // connection.
    keep_after_stream = complete && keep_alive && !stopping && chunked_stream();
    if (complete && chunked_stream())
        outgoing.push(std::string(last_chunk));
    else if (outgoing.empty())
        answered(false);
}

void HttpSession::answered(bool again)
{
    if (!again)
        return close();
    stream.expires_never();
    if (stopping)
        return close();
    // A request sent behind the last one is already in buffer and is read at once. Otherwise the
    // watch read, perhaps still open from the request's run, brings the next bytes, and its
    // handler calls read_head because idle is set.
    if (buffer.size() > 0 && !watching)
        return read_head();
    idle = true;
    idle_watch.active();
    if (!watching)
        watch_client();
}

void HttpSession::send(HttpExchange exchange)
{
    response.emplace(std::move(exchange.response));
    // The version is set first, since Beast's keep_alive() chooses the Connection field by it.
    // response is a member because the message must stay alive until the write has finished.
    response->version(request_version);
    response->keep_alive(keep_alive && !stopping);
    response->prepare_payload();
    stream.expires_after(transfer_timeout);
    http::async_write(stream, *response, [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
        if (error)
            return self->close();
        // Taken from the answer as sent, so that the connection does what the client was told, and
        // read before the reset destroys it.
        const bool again = self->response->keep_alive();
        self->response.reset();
        self->answered(again);
    });
}

void HttpSession::close()
{
    // Can run more than once: closing the socket fails the operations still outstanding, and their
    // handlers call close() again. Socket errors are ignored for that reason too.
    idle_watch.stop();
    outgoing.close();
    boost::system::error_code ignored;
    stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
    stream.socket().close(ignored);
}

} // namespace tts
