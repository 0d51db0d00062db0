/*
 * Turns one socket's bytes into answered request lines through a loop of callbacks. handle_read
 * appends to pending_input, process_input takes out one line and sets busy, and send_answer leads
 * to handle_write, which clears busy and calls process_input for the next line. Immediate lines
 * are answered on the spot, the others on a worker through run_request. Bytes that arrive while
 * busy are only stored, so a later line never overtakes the one in progress. Outstanding reads,
 * writes and requests hold a shared_ptr to the connection, so a shared_ptr must own it before
 * start().
 */
#include "server/line_connection.h"

#include "connection/peer_address.h"
#include "connection/server_stopping.h"
#include "connection/worker_request.h"
#include "speech/text_limits.h"

#include <boost/asio/write.hpp>

namespace tts {
namespace {
const std::string line_too_long_response = "error Request line too long\n";
const std::string stopping_response = "error " + failure_text(std::string(server_stopping_text)) + "\n";
constexpr std::string_view error_prefix = "error ";
} // namespace

// The initializers use this->socket because the parameter of the same name has already been moved
// from; this relies on socket being declared before recorder and idle.
LineConnection::LineConnection(boost::asio::ip::tcp::socket socket, const LineServices& services,
                               std::array<ConnectionSlot, 2> slots, std::uint64_t id)
    : services(services), socket(std::move(socket)), slots(std::move(slots)),
      recorder(services.log, services.stats, "line", id,
               services.log.enabled() ? peer_address(this->socket) : std::string()),
      idle(this->socket.get_executor(), services.idle_timeout)
{
}

void LineConnection::start()
{
    // A busy connection starts over once its answer is written.
    idle.start(weak_from_this(), {.may_close = [this] { return !busy; }, .close = [this] { close(); }});
    process_input();
}

void LineConnection::stop()
{
    // When busy, handle_write still reaches process_input, which tests this flag before looking at
    // pending lines, so pipelined lines are dropped.
    stopping = true;
    if (!busy)
        close();
}

bool LineConnection::abort()
{
    // A request is in progress while the connection is busy and no answer is being written.
    if (gone || aborted || !busy || answer)
        return false;
    // Set before the answer goes out, so that a result arriving later is dropped by the done
    // callback in run_request.
    aborted = true;
    request.cancel();
    close_after_answer = true;
    send_answer({stopping_response, {}});
    return true;
}

void LineConnection::process_input()
{
    if (stopping || gone) {
        close();
        return;
    }
    // Resuming at scanned_bytes avoids searching old bytes again. With "get-vo" pending, the scan
    // stops at 6; after "ice\n" arrives the search starts there, finds 9, cuts "get-voice" and
    // erases 10 bytes.
    const std::size_t line_end = pending_input.find('\n', scanned_bytes);
    if (line_end != std::string::npos) {
        std::string line = pending_input.substr(0, line_end);
        pending_input.erase(0, line_end + 1);
        scanned_bytes = 0;
        busy = true;
        if (RequestHandler::is_immediate(line))
            send_answer(answer_request(line));
        else
            run_request(std::move(line));
        return;
    }
    scanned_bytes = pending_input.size();
    // Tested only when no line feed was found: exactly 1048576 bytes may still wait for more, one
    // byte above is refused.
    if (pending_input.size() > max_request_line_bytes) {
        pending_input.clear();
        scanned_bytes = 0;
        close_after_answer = true;
        busy = true;
        send_answer({line_too_long_response, {}});
        return;
    }
    if (!input_ended)
        start_read();
}

void LineConnection::start_read()
{
    // A read begun while a request ran can still be outstanding when process_input asks for
    // another; two would share read_buffer.
    if (reading)
        return;
    reading = true;
    socket.async_read_some(boost::asio::buffer(read_buffer),
                           [self = shared_from_this()](const boost::system::error_code& error, std::size_t count) {
                               self->handle_read(error, count);
                           });
}

void LineConnection::run_request(std::string line)
{
    // Computed first, because the work closure below takes `line` by move.
    const std::size_t cost = RequestHandler::memory_cost(line);
    auto self = shared_from_this();
    request = submit_to_worker<Answer>(services.scheduler, cost, socket.get_executor(),
                                       {.work = [self, line = std::move(line)] { return self->answer_request(line); },
                                        // The client loses this connection.
                                        .out_of_memory =
                                            [self] {
                                                // The empty Answer has no bytes to write, so the
                                                // client sees the connection close without an error
                                                // line.
                                                self->close_after_answer = true;
                                                return Answer{};
                                            },
                                        .done =
                                            [self](Answer result) {
                                                // After abort() a second send_answer would replace
                                                // the Answer whose buffers may still be being
                                                // written.
                                                if (!self->aborted)
                                                    self->send_answer(std::move(result));
                                            }});
    // Watches for the client leaving while the request runs.
    if (!input_ended && pending_input.size() <= max_request_line_bytes)
        start_read();
}

Answer LineConnection::answer_request(std::string_view line)
{
    const auto start = std::chrono::steady_clock::now();
    try {
        Answer answer = services.handler.handle_request(line, state);
        // The log gets "ok" for the head "ok 1000\n", and "Already initialized" for "error Already
        // initialized\n".
        std::string_view outcome = answer.head;
        if (outcome.starts_with(error_prefix))
            outcome.remove_prefix(error_prefix.size());
        else
            outcome = "ok";
        if (outcome.ends_with('\n'))
            outcome.remove_suffix(1);
        record(line, outcome, answer.audio_seconds, start);
        return answer;
    } catch (const RequestCancelled&) {
        record(line, client_left_outcome, 0.0, start);
        throw;
    }
}

void LineConnection::record(std::string_view line, std::string_view outcome, double audio_seconds,
                            std::chrono::steady_clock::time_point start) const
{
    RequestRecord entry;
    entry.kind = RequestHandler::kind(line);
    // A failed selection leaves no voice on the connection: the log shows the name asked.
    entry.voice = state.voice_name.empty() ? std::string(RequestHandler::requested_voice(line)) : state.voice_name;
    entry.text_bytes = RequestHandler::text_bytes(line);
    entry.audio_seconds = audio_seconds;
    entry.outcome = outcome;
    recorder.record(std::move(entry), start);
}

void LineConnection::send_answer(Answer next)
{
    // The buffers only point into `answer`, so it must stay untouched until handle_write resets
    // it. Being set also tells abort() that it is too late to replace the answer.
    answer.emplace(std::move(next));
    const std::array<boost::asio::const_buffer, 2> buffers{boost::asio::buffer(answer->head),
                                                           boost::asio::buffer(answer->body)};
    boost::asio::async_write(socket, buffers,
                             [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                                 self->handle_write(error);
                             });
}

void LineConnection::handle_read(const boost::system::error_code& error, std::size_t count)
{
    reading = false;
    if (error == boost::asio::error::eof) {
        // Lines already received are still answered, but no further read starts, so an
        // unterminated tail within the limit gets no answer.
        input_ended = true;
    } else if (error) {
        // Reset or failed: the client is gone, and so is the request it waits for.
        gone = true;
        request.cancel();
        close();
        return;
    } else {
        pending_input.append(read_buffer.data(), count);
        idle.active();
    }
    if (!busy) {
        process_input();
        return;
    }
    // Reading pauses once the stored bytes pass the limit, at most 1024 bytes beyond it, and
    // resumes through process_input after the answer is written.
    if (!input_ended && pending_input.size() <= max_request_line_bytes)
        start_read();
}

void LineConnection::handle_write(const boost::system::error_code& error)
{
    // All three are cleared before process_input, which may set them again for the next line.
    answer.reset();
    busy = false;
    request = {};
    if (error) {
        gone = true;
        close();
        return;
    }
    if (close_after_answer) {
        close();
        return;
    }
    idle.active();
    process_input();
}

void LineConnection::close()
{
    // Closing can happen twice, since closing the socket makes an outstanding read fail and
    // handle_read closes again; the error_code overloads keep the second pass from throwing.
    boost::system::error_code ignored;
    socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    idle.stop();
}

} // namespace tts
