/*
 * Serves a client that sends requests as lines of text, answering them one at a time and in order.
 * process_input takes a complete line from pending_input and either answers it at once or submits
 * it to the scheduler, whose job posts the answer back to the socket's executor. send_answer
 * writes it, and handle_write returns to process_input for the next line. busy stays set from
 * taking a line until its answer is written. Reads, writes and the job hold a shared pointer, so
 * the connection outlives them; the idle timer holds only a weak one.
 */
#include "server/client_connection.h"

#include "connection/server_stopping.h"
#include "scheduling/slice_boundary.h"
#include "speech/speech_request.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <chrono>

namespace tts {
namespace {
const std::string line_too_long_response = "error Request line too long\n";
const std::string stopping_response = "error " + failure_text(std::string(server_stopping_text)) + "\n";
constexpr std::string_view error_prefix = "error ";
}

ClientConnection::ClientConnection(boost::asio::ip::tcp::socket socket, const ConnectionServices& services,
                                   std::array<ConnectionSlot, 2> slots, std::uint64_t id)
    : services(services), socket(std::move(socket)), slots(std::move(slots)), idle_timer(this->socket.get_executor()),
      id(id)
{
    // The address is looked up only for the log. A client that has already disconnected gives an
    // error here, and peer is then left unset.
    if (services.log.enabled()) {
        boost::system::error_code error;
        const auto endpoint = this->socket.remote_endpoint(error);
        if (!error)
            peer = endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
    }
}

void ClientConnection::start()
{
    watch_idle();
    process_input();
}

void ClientConnection::watch_idle()
{
    if (services.idle_timeout == std::chrono::seconds::zero())
        return;
    // Setting a new expiry cancels the wait in progress, whose handler then gets an error and
    // returns, so only the latest wait can close the connection.
    idle_timer.expires_after(services.idle_timeout);
    idle_timer.async_wait([weak = weak_from_this()](const boost::system::error_code& error) {
        const auto self = weak.lock();
        // A busy connection starts over once its answer is written.
        if (error || !self || self->busy)
            return;
        self->close();
    });
}

void ClientConnection::stop()
{
    // A busy connection still gets its answer out; handle_write then reaches process_input, which
    // sees this flag and closes.
    stopping = true;
    if (!busy)
        close();
}

bool ClientConnection::abort()
{
    // A request is in progress while the connection is busy and no answer is being written.
    if (gone || aborted || !busy || answer)
        return false;
    // The job may already have posted its result when it is cancelled; this flag makes that result
    // be dropped, so that it is not written on top of the stopping response.
    aborted = true;
    request.cancel();
    close_after_answer = true;
    send_answer({stopping_response, {}});
    return true;
}

void ClientConnection::process_input()
{
    if (stopping || gone) {
        close();
        return;
    }
    // The search resumes where the last one ended: after "abc" without a newline scanned_bytes is
    // 3, so the next call looks only at the bytes that came since. It must return to 0 whenever
    // the front of pending_input is removed.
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
    // Reached only when no newline was found, so the limit bounds how much of an unfinished line
    // is held. The rest of that line cannot be told from a new request, hence the close after the
    // answer.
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

void ClientConnection::start_read()
{
    if (reading)
        return;
    // One read at a time, since all of them fill the same read_buffer.
    reading = true;
    socket.async_read_some(boost::asio::buffer(read_buffer),
                           [self = shared_from_this()](const boost::system::error_code& error, std::size_t count) {
                               self->handle_read(error, count);
                           });
}

void ClientConnection::run_request(std::string line)
{
    const std::size_t cost = RequestHandler::memory_cost(line);
    request = services.scheduler.submit(cost, [self = shared_from_this(), line = std::move(line)]() mutable {
        Answer result;
        try {
            result = self->answer_request(line);
        } catch (const std::exception&) {
            // Only memory exhaustion gets here; the client loses this connection.
            self->close_after_answer = true;
        }
        // A client that left gets nothing.
        slice_boundary();
        // Fetched in a separate statement because the call below moves self away, and the order in
        // which its arguments are evaluated is not fixed.
        auto executor = self->socket.get_executor();
        boost::asio::post(executor, [self = std::move(self), result = std::move(result)]() mutable {
            if (!self->aborted)
                self->send_answer(std::move(result));
        });
    });
    // Watches for the client leaving while the request runs.
    if (!input_ended && pending_input.size() <= max_request_line_bytes)
        start_read();
}

Answer ClientConnection::answer_request(std::string_view line)
{
    const auto start = std::chrono::steady_clock::now();
    try {
        Answer answer = services.handler.handle_request(line, state);
        // The outcome is a view into answer.head, so it must be recorded before the answer is
        // returned. For example, the head "error Request line too long\n" is logged as "Request
        // line too long".
        std::string_view outcome = answer.head;
        if (outcome.starts_with(error_prefix))
            outcome.remove_prefix(error_prefix.size());
        else
            outcome = "ok";
        if (outcome.ends_with('\n'))
            outcome.remove_suffix(1);
        record(line, outcome, answer.audio_seconds, start, true);
        return answer;
    } catch (const RequestCancelled&) {
        record(line, "client left", 0.0, start, false);
        throw;
    }
}

void ClientConnection::record(std::string_view line, std::string_view outcome, double audio_seconds,
                              std::chrono::steady_clock::time_point start, bool answered)
{
    const double milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // A cancelled request is logged but stays out of the statistics.
    if (answered)
        services.stats.record(milliseconds, outcome != "ok");
    if (!services.log.enabled())
        return;
    RequestRecord record;
    record.connection = id;
    record.peer = peer;
    record.front_end = "line";
    record.kind = RequestHandler::kind(line);
    // A failed selection leaves no voice on the connection: the log shows the name asked.
    record.voice = state.voice_name.empty() ? std::string(RequestHandler::requested_voice(line)) : state.voice_name;
    record.text_bytes = RequestHandler::text_bytes(line);
    record.audio_seconds = audio_seconds;
    record.milliseconds = milliseconds;
    record.outcome = outcome;
    services.log.request(record);
}

void ClientConnection::send_answer(Answer next)
{
    // The buffers below only point into this member, so it must stay untouched until handle_write
    // resets it. While it is set, abort() also knows that a write is under way.
    answer.emplace(std::move(next));
    const std::array<boost::asio::const_buffer, 2> buffers{boost::asio::buffer(answer->head),
                                                           boost::asio::buffer(answer->body)};
    boost::asio::async_write(socket, buffers,
                             [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                                 self->handle_write(error);
                             });
}

void ClientConnection::handle_read(const boost::system::error_code& error, std::size_t count)
{
    reading = false;
    if (error == boost::asio::error::eof) {
        // The client may have closed only its sending side and still be waiting, so the request in
        // progress goes on and complete lines already received are answered.
        input_ended = true;
    } else if (error) {
        // Reset or failed: the client is gone, and so is the request it waits for.
        gone = true;
        request.cancel();
        close();
        return;
    } else {
        pending_input.append(read_buffer.data(), count);
        watch_idle();
    }
    if (!busy) {
        process_input();
        return;
    }
    // While busy, input is gathered for later but not without bound: past the limit reading
    // pauses, and process_input starts it again once the buffered lines are used up.
    if (!input_ended && pending_input.size() <= max_request_line_bytes)
        start_read();
}

void ClientConnection::handle_write(const boost::system::error_code& error)
{
    // This state is cleared first because process_input below may start the next request and set
    // it anew.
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
    watch_idle();
    process_input();
}

void ClientConnection::close()
{
    // May run more than once for a connection, so errors are ignored. Closing makes a pending read
    // or write complete with an error, and its handler then lets go of its hold on the connection.
    boost::system::error_code ignored;
    socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    idle_timer.cancel();
}

} // namespace tts
