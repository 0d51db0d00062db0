#pragma once
// One HTTP/1.1 connection: reads a request, answers it, and with keep-alive waits for
// the next. A request head must arrive within head_timeout of its first byte (or of the
// connection's start); an idle keep-alive connection closes after idle_timeout. Bodies
// above max_body_bytes are refused with 413. Requests that render speech run on the
// shared scheduler; the I/O thread only reads and writes. While a request runs the
// connection keeps a read open, so that a client that closes the connection is noticed
// and its request cancelled; a streamed answer that is ahead of its client by
// stream_ahead_bytes waits for it without a worker.

#include "http/http_routes.h"
#include "logging/request_stats.h"
#include "logging/request_log.h"
#include "scheduling/request_scheduler.h"
#include "scheduling/connection_slots.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace tts {

inline constexpr std::size_t max_body_bytes = 64 << 10;
inline constexpr std::chrono::seconds head_timeout{10};
inline constexpr std::chrono::seconds idle_timeout{60};

// What every HTTP connection uses.
struct HttpServices {
    const HttpRoutes& routes;
    RequestScheduler& scheduler;
    RequestLog& log;
    RequestStats& stats;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    // `slots`: the connection's places in the shared count and in the front end's own.
    HttpSession(boost::asio::ip::tcp::socket socket, const HttpServices& services,
                std::array<ConnectionSlot, 2> slots, std::uint64_t id);

    void start();
    // The server is stopping: a request in progress is answered, then the connection
    // closes; a connection waiting for a request closes now.
    void stop();

private:
    void wait_idle();
    void read_head();
    void on_head(const boost::system::error_code& error);
    void read_body();
    void on_request(const boost::system::error_code& error);
    // Answers a request the parser refused (413, 400), or closes a connection that ended.
    void refuse_request(const boost::system::error_code& error);
    void run(HttpRequest request);
    void finish(HttpExchange exchange, const std::string& route, std::chrono::steady_clock::time_point start);
    void send(HttpExchange exchange);
    // A piece of a streamed answer, the answer's head in front of the first one.
    void send_piece(std::string piece, std::size_t payload, const std::string& content_type);
    // A read that notices the client leaving while a request runs, and becomes the wait
    // for the next request once the answer is out.
    void watch_client();
    void read_idle();
    // Ends a streamed answer: the last chunk when `complete`, else the connection closes
    // once the pieces already queued are written.
    void end_stream(bool complete);
    void write_queued();
    // The answer is out: the next request, or the end of the connection.
    void answered(bool again);
    void close();
    // Whether a streamed answer is sent in chunks (HTTP/1.1) or as it is (HTTP/1.0).
    bool chunked_stream() const { return request_version >= 11; }

    const HttpServices& services;
    boost::beast::tcp_stream stream;
    std::array<ConnectionSlot, 2> slots;
    const std::uint64_t id;
    std::string peer;
    boost::beast::flat_buffer buffer;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser;
    // Reset once written, which frees its body (an emptied string would keep its buffer).
    std::optional<HttpResponse> response;
    // Bytes of a streamed answer waiting to be written, in order, each with the bytes of
    // audio it carries.
    std::deque<std::pair<std::string, std::size_t>> queued;
    // Audio bytes of the streamed answer handed over by the request and not yet written
    // to the socket; read by the request's thread.
    std::shared_ptr<std::atomic<std::size_t>> unsent = std::make_shared<std::atomic<std::size_t>>(0);
    RequestScheduler::Handle request_handle;
    // A read is outstanding while a request runs or the connection is idle.
    bool watching = false;
    // The outstanding watch was cancelled to be started again with the idle timeout.
    bool rewatch_for_idle = false;
    bool streaming = false;
    bool writing = false;
    // The streamed answer's last bytes are queued.
    bool stream_ended = false;
    bool keep_after_stream = false;
    unsigned request_version = 11;
    bool keep_alive = true;
    // Waiting for a request's first byte, holding nothing else.
    bool idle = false;
    bool stopping = false;
};

// Answers a connection over the cap and closes it: /api/status, /metrics, /health and
// /ready as usual, anything else 503.
void refuse_connection(boost::asio::ip::tcp::socket socket, const HttpRoutes& routes);

} // namespace tts
