/*
 * Speaks one message on a thread that runs a single coroutine. The coroutine takes the steps in
 * order: a mark goes straight to the output, while a text or SSML step becomes a POST whose answer
 * relay_events reads block by block. Audio from the events is scaled, cut into short messages and
 * held back by a PlaybackPace shared by all the steps. Errors end up in the log and the message is
 * still ended. cancel() stops the io_context, which leaves the coroutine suspended, and the
 * destructor then joins the thread.
 */
#include "speechd_module/speech_job.h"

#include "speechd_module/audio_message.h"
#include "speechd_module/event_stream.h"
#include "speechd_module/playback_pace.h"

#include <utility> // before asio: its awaitable.hpp uses std::exchange without including it

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tts::speechd {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::use_awaitable;

constexpr int server_sample_rate = 16000;
constexpr auto connect_timeout = std::chrono::seconds(5);
// A marked-up text is rendered whole before its first event; a long one takes a while.
constexpr auto read_timeout = std::chrono::seconds(120);
constexpr std::size_t read_block_bytes = 64 * 1024;
constexpr std::size_t max_error_body_bytes = 4096;
// Audio goes to speech-dispatcher in messages of a tenth of a second, at most a fifth of a
// second ahead of playback: speech-dispatcher plays what it has queued before a STOP
// takes effect.
constexpr std::size_t samples_per_message = server_sample_rate / 10;
constexpr std::chrono::milliseconds playback_lead{200};

void apply_gain(std::vector<std::int16_t>& samples, double gain)
{
    // At full volume the samples pass unchanged, without a loop over them.
    if (gain == 1.0)
        return;
    // Rounds to the nearest value and keeps it within 16 bits: 1001 at gain 0.5 becomes 501, and a
    // product of 40000 would become 32767 instead of wrapping round.
    for (std::int16_t& sample : samples)
        sample = static_cast<std::int16_t>(std::clamp(std::lround(sample * gain), -32768L, 32767L));
}

// Reads one answer's events and passes them on; false when the message ended early
// (stopped, paused, or the output no longer takes this message).
asio::awaitable<bool> relay_events(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                   http::response_parser<http::buffer_body>& parser, std::uint64_t message,
                                   const SpeechSettings& settings, PlaybackPace& pace, ModuleOutput& output)
{
    asio::steady_timer timer(co_await asio::this_coro::executor);
    EventStreamReader reader;
    std::vector<char> block(read_block_bytes);
    while (!parser.is_done()) {
        // A read moves the body's pointer and lowers its size as it fills the block, so both are
        // set again before the next one.
        parser.get().body().data = block.data();
        parser.get().body().size = block.size();
        stream.expires_after(read_timeout);
        try {
            co_await http::async_read(stream, buffer, parser, use_awaitable);
        } catch (const boost::system::system_error& error) {
            // need_buffer means that the block is full while more body follows. It is the normal
            // end of a read here; other errors go up to run().
            if (error.code() != http::error::need_buffer)
                throw;
        }
        // After the read, size holds the room left over: with 61440 of 65536 bytes free, 4096 were
        // received.
        const std::size_t received = block.size() - parser.get().body().size;
        for (ServerEvent& event : reader.feed({block.data(), received})) {
            if (event.name == "audio") {
                std::vector<std::int16_t> samples = decode_audio(event.data);
                apply_gain(samples, settings.gain);
                // With 1600 samples to a message, 4000 samples go out as 1600, 1600 and 800.
                for (std::size_t start = 0; start < samples.size(); start += samples_per_message) {
                    const std::size_t count = std::min(samples_per_message, samples.size() - start);
                    // The wait is asked for just before sending, since wait_before already counts
                    // these samples as sent. Waiting on the timer suspends the coroutine, so
                    // cancel() can take effect in the middle of it.
                    if (const auto wait = pace.wait_before(count, PlaybackPace::Clock::now());
                        wait > PlaybackPace::Clock::duration::zero()) {
                        timer.expires_after(wait);
                        co_await timer.async_wait(use_awaitable);
                    }
                    if (!output.audio(message, audio_message(std::span(samples).subspan(start, count),
                                                             server_sample_rate)))
                        co_return false;
                }
            } else if (event.name == "mark") {
                const auto mark = nlohmann::json::parse(event.data);
                if (!output.mark(message, mark.at("name").get<std::string>()))
                    co_return false;
            } else if (event.name == "error") {
                // Parsing with exceptions off gives a non-object for malformed JSON, so the raw
                // data serves as the message instead of a parse error hiding the server's failure.
                const auto error = nlohmann::json::parse(event.data, nullptr, false);
                throw std::runtime_error("the server failed: " +
                                         (error.is_object() ? error.value("error", event.data) : event.data));
            } else if (event.name == "end") {
                // Anything after the end event is left unread; the caller drops this connection
                // and opens another for the next step.
                co_return true;
            }
        }
    }
    // The body is complete but no end event came, so the speech may be cut short; this counts as a
    // failure.
    throw std::runtime_error("the server's answer ended without its end event");
}

} // namespace

std::string speech_request_body(const SpeechStep& step, const SpeechSettings& settings)
{
    // The step's kind picks the key: a plain text "Hi" at default settings gives
    // {"events":true,"text":"Hi"}. Voice and prosody are added just when they differ from the
    // defaults.
    nlohmann::json body = {{step.kind == SpeechStep::Kind::ssml ? "ssml" : "text", step.value}, {"events", true}};
    if (!settings.voice.empty())
        body["voice"] = settings.voice;
    // Start and finish get the same value, so pitch and speed stay constant over the text. One
    // changed setting sends all four fields.
    if (settings.duration_factor != 1.0 || settings.pitch_semitones != 0.0)
        body["prosody"] = {{"f0_start", settings.pitch_semitones},
                           {"f0_finish", settings.pitch_semitones},
                           {"speed_start", settings.duration_factor},
                           {"speed_finish", settings.duration_factor}};
    // Invalid UTF-8 in the text is written as replacement characters; the default handler would
    // throw and lose the whole step.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// thread_ is the last member declared, so the others, io_ and done_ included, are built before
// run() uses them; keep it last. The output and the log are held by reference and must outlive the
// job.
SpeechJob::SpeechJob(const ServerEndpoint& endpoint, const std::string& token, std::vector<SpeechStep> steps,
                     SpeechSettings settings, std::uint64_t message, ModuleOutput& output, ModuleLog& log)
    : endpoint_(endpoint), token_(token), steps_(std::move(steps)), settings_(std::move(settings)),
      message_(message), output_(output), log_(log), thread_([this] { run(); })
{
}

SpeechJob::~SpeechJob()
{
    // Stopping first keeps join() from waiting for the rest of the speech.
    cancel();
    thread_.join();
}

// stop() may be called from another thread. A suspended coroutine is then not resumed, so it does
// not reach its end() call. A stop that comes before io_.run() also holds, because nothing
// restarts io_.
void SpeechJob::cancel() { io_.stop(); }

void SpeechJob::run()
{
    // This just queues the coroutine; it runs inside io_.run() below, on the job's thread.
    asio::co_spawn(
        io_,
        [this]() -> asio::awaitable<void> {
            try {
                asio::ip::tcp::resolver resolver(co_await asio::this_coro::executor);
                const auto addresses = co_await resolver.async_resolve(endpoint_.host, endpoint_.port, use_awaitable);
                // One pace for the whole message: audio still queued from one step counts against
                // the lead of the next.
                PlaybackPace pace(server_sample_rate, playback_lead);
                for (const SpeechStep& step : steps_) {
                    if (step.kind == SpeechStep::Kind::mark) {
                        if (!output_.mark(message_, step.value))
                            co_return;
                        continue;
                    }
                    beast::tcp_stream stream(co_await asio::this_coro::executor);
                    stream.expires_after(connect_timeout);
                    co_await stream.async_connect(addresses, use_awaitable);
                    http::request<http::string_body> request(http::verb::post, endpoint_.path_prefix + "/api/speech", 11);
                    request.set(http::field::host, endpoint_.host);
                    request.set(http::field::content_type, "application/json");
                    if (!token_.empty())
                        request.set(http::field::authorization, "Bearer " + token_);
                    request.body() = speech_request_body(step, settings_);
                    request.prepare_payload();
                    // Replaces the connect deadline, and covers both the write and the wait for
                    // the answer's header.
                    stream.expires_after(read_timeout);
                    co_await http::async_write(stream, request, use_awaitable);
                    beast::flat_buffer buffer;
                    http::response_parser<http::buffer_body> parser;
                    // Lifts the parser's default body limit, which the audio of a long text could
                    // exceed.
                    parser.body_limit(boost::none);
                    co_await http::async_read_header(stream, buffer, parser, use_awaitable);
                    if (parser.get().result() != http::status::ok) {
                        std::string reason(max_error_body_bytes, '\0');
                        parser.get().body().data = reason.data();
                        parser.get().body().size = reason.size();
                        // A full buffer or a broken connection is ignored here: the status already
                        // tells of the failure, and the part of the body that arrived is enough
                        // for the log.
                        try {
                            co_await http::async_read(stream, buffer, parser, use_awaitable);
                        } catch (const boost::system::system_error&) {
                        }
                        // Cuts off the unfilled tail: with 4000 of 4096 bytes still free, 96
                        // characters remain.
                        reason.resize(reason.size() - parser.get().body().size);
                        throw std::runtime_error("the server answered " + std::to_string(parser.get().result_int()) +
                                                 ": " + reason);
                    }
                    if (!co_await relay_events(stream, buffer, parser, message_, settings_, pace, output_))
                        co_return;
                }
            } catch (const std::exception& error) {
                log_.write(ModuleLog::errors, std::string("speech ended early: ") + error.what());
            }
            // Reached after the last step and after a logged error. The co_return statements above
            // leave the whole coroutine, so a message the output refused gets no end() from here.
            output_.end(message_);
        },
        asio::detached);
    io_.run();
    // Set once io_.run() has returned, whether the speech finished or was stopped; joining the
    // thread is then quick.
    done_ = true;
}

} // namespace tts::speechd
