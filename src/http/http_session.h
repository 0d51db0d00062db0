#pragma once
// One HTTP/1.1 connection: reads a request, answers it, and with keep-alive waits for
// the next. A request head must arrive within head_timeout of its first byte (or of the
// connection's start); an idle keep-alive connection closes after idle_timeout. Bodies
// above max_body_bytes are refused with 413. Requests that render speech run on the
// shared scheduler; the I/O thread only reads and writes. While a request runs the
// connection keeps a read open, so that a client that closes the connection is noticed
// and its request cancelled; a streamed answer's pieces go through the connection's
// outgoing queue, and a request ahead of its client by stream_ahead_bytes waits for it
// without a worker.

#include "connection/connection_slots.h"
#include "connection/idle_watch.h"
#include "connection/outgoing_queue.h"
#include "connection/request_recorder.h"
#include "http/http_routes.h"
#include "scheduling/request_scheduler.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tts {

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
    // The stopping server's grace time is over: a request still in progress is cancelled
    // and its client told (a 503 answer; an event stream's error event; a chunked stream
    // left without its last chunk), then the connection closes. Whether there was one.
    bool abort();

private:
    void read_head();
    void on_head(const boost::system::error_code& error);
    void read_body();
    void on_request(const boost::system::error_code& error);
    // Answers a request the parser refused (413, 400), or closes a connection that ended.
    void refuse_request(const boost::system::error_code& error);
    void run(HttpRequest request);
    // On a worker: the request's answer, its pieces streamed as they come.
    HttpExchange answer_on_worker(const HttpRequest& request, const std::string& route,
                                  std::chrono::steady_clock::time_point start);
    void finish(HttpExchange exchange, const std::string& route, std::chrono::steady_clock::time_point start);
    // The request's line in the log and its place in the statistics.
    void record(const HttpExchange& exchange, const std::string& route,
                std::chrono::steady_clock::time_point start) const;
    void send(HttpExchange exchange);
    // A piece of a streamed answer, the answer's head in front of the first one.
    void send_piece(std::string piece, const std::string& content_type);
    // A read that notices the client leaving while a request runs, and brings the next
    // request's first bytes while the connection waits for it.
    void watch_client();
    // Ends a streamed answer: the last chunk when `complete`, else the connection closes
    // once the pieces already queued are written.
    void end_stream(bool complete);
    // The answer is out: the next request, or the end of the connection.
    void answered(bool again);
    void close();
    // Whether a streamed answer is sent in chunks (HTTP/1.1) or as it is (HTTP/1.0).
    bool chunked_stream() const { return request_version >= 11; }

    const HttpServices& services;
    boost::beast::tcp_stream stream;
    std::array<ConnectionSlot, 2> slots;
    const RequestRecorder recorder;
    boost::beast::flat_buffer buffer;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser;
    // Reset once written, which frees its body (an emptied string would keep its buffer).
    std::optional<HttpResponse> response;
    // The audio bytes of a streamed answer handed over by the request and not yet written.
    const std::shared_ptr<SendAhead> ahead;
    OutgoingQueue<boost::beast::tcp_stream> outgoing;
    IdleWatch idle_watch;
    RequestScheduler::Handle request_handle;
    // A read is outstanding while a request runs or the connection is idle.
    bool watching = false;
    bool streaming = false;
    // The streamed answer's last bytes are queued.
    bool stream_ended = false;
    bool keep_after_stream = false;
    unsigned request_version = 11;
    bool keep_alive = true;
    // Waiting for a request's first byte, holding nothing else.
    bool idle = false;
    bool stopping = false;
    // A request runs on the scheduler.
    bool request_running = false;
    // Its request was ended by abort(): what the request still sends is dropped.
    bool aborted = false;
    // The content type of the streamed answer being sent.
    std::string stream_type;
};

} // namespace tts
