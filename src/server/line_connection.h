#pragma once
// One client of the line protocol: reads its byte stream, cuts it into lines at line
// feeds and answers every complete line in order, one at a time. The I/O thread only
// reads, cuts and writes; each request runs on the scheduler, and its answer comes back
// to the I/O thread to be written. While a request runs the connection goes on reading
// (up to a line's limit), so that a client that resets the connection is noticed: its
// request is cancelled and its pipelined lines dropped. The end of the client's sending
// side is no such sign (a client may half-close and wait for its answers), so those are
// still answered. With an idle timeout, a connection that sends nothing for that long
// while none of its requests is in progress or being answered is closed.

#include "connection/connection_slots.h"
#include "connection/idle_watch.h"
#include "connection/request_recorder.h"
#include "scheduling/request_scheduler.h"
#include "server/request_handler.h"

#include <boost/asio/ip/tcp.hpp>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace tts {

// A line that grows past this without a line feed is refused and the connection closed.
inline constexpr std::size_t max_request_line_bytes = 1 << 20;

// What every connection of the line protocol uses.
struct LineServices {
    const RequestHandler& handler;
    RequestScheduler& scheduler;
    RequestLog& log;
    RequestStats& stats;
    // Zero: connections are never closed for their silence.
    std::chrono::seconds idle_timeout{0};
};

class LineConnection : public std::enable_shared_from_this<LineConnection> {
public:
    // `id` numbers the connection in the request log; `slots` are its places in the
    // shared count and in the line protocol's own.
    LineConnection(boost::asio::ip::tcp::socket socket, const LineServices& services,
                   std::array<ConnectionSlot, 2> slots, std::uint64_t id);

    // Handles whatever is pending, or starts the first read.
    void start();

    // The server is stopping: the request in progress is finished and answered, then
    // the connection closes; a connection waiting for input closes now.
    void stop();
    // The stopping server's grace time is over: a request still in progress is answered
    // with an error line in its place and cancelled, then the connection closes. Whether
    // there was one.
    bool abort();

private:
    void process_input();
    void run_request(std::string line);
    // Handles `line` and records it.
    Answer answer_request(std::string_view line);
    void record(std::string_view line, std::string_view outcome, double audio_seconds,
                std::chrono::steady_clock::time_point start) const;
    void handle_read(const boost::system::error_code& error, std::size_t count);
    void handle_write(const boost::system::error_code& error);
    void send_answer(Answer answer);
    void start_read();
    void close();

    static constexpr std::size_t read_buffer_size = 1024;

    ConnectionState state;
    const LineServices& services;
    boost::asio::ip::tcp::socket socket;
    const std::array<ConnectionSlot, 2> slots;
    const RequestRecorder recorder;
    IdleWatch idle;
    std::array<char, read_buffer_size> read_buffer{};
    std::string pending_input;
    // Leading bytes of pending_input already known to hold no line feed.
    std::size_t scanned_bytes = 0;
    // Reset once written, which frees its body (an emptied string would keep its buffer).
    std::optional<Answer> answer;
    bool close_after_answer = false;
    // A read is outstanding.
    bool reading = false;
    // A request is in progress or its answer is being written.
    bool busy = false;
    // The client sends no more.
    bool input_ended = false;
    // The client is gone: nothing more is answered.
    bool gone = false;
    bool stopping = false;
    // Its request in progress was answered for it by abort(): the request's own answer,
    // should it come, is dropped.
    bool aborted = false;
    RequestScheduler::Handle request;
};

} // namespace tts
