#include "wyoming/wyoming_session.h"

#include "audio/answer_rate.h"
#include "audio/audio_choice_error.h"
#include "connection/peer_address.h"
#include "connection/server_stopping.h"
#include "platform/ascii_case.h"
#include "speech/request_memory.h"
#include "speech/text_limits.h"
#include "wyoming/audio_events.h"
#include "wyoming/wyoming_event.h"
#include "wyoming/wyoming_speech.h"

#include <boost/asio/post.hpp>

namespace tts {
namespace {

using nlohmann::json;

constexpr std::string_view ssml_unsupported_text = "SSML input is not supported in a streaming session";
constexpr std::string_view no_session_text = "No streaming session: synthesize-start comes first";
constexpr std::string_view out_of_memory_text = "Out of memory";

std::string error_event(std::string_view text) { return encode_event("error", {{"text", text}}); }

bool has_words(std::string_view text) { return text.find_first_not_of(" \t\r\n") != std::string_view::npos; }

// The rate of a synthesize or synthesize-start event's audio: its "sample_rate" (this
// server's extension: one of the answer rates), else Wyoming's usual 16 kHz. Throws
// AudioChoiceError naming the rates.
int audio_rate(const json& data)
{
    const auto rate = data.find("sample_rate");
    if (rate == data.end() || rate->is_null())
        return wyoming_default_rate;
    if (!rate->is_number_integer())
        return check_answer_rate(0);
    return check_answer_rate(rate->get<std::int64_t>());
}

} // namespace

WyomingSession::WyomingSession(boost::asio::ip::tcp::socket socket, const WyomingServices& services,
                               std::array<ConnectionSlot, 2> slots, std::uint64_t id)
    : services(services), socket(std::move(socket)), slots(std::move(slots)),
      recorder(services.log, services.stats, "wyoming", id,
               services.log.enabled() ? peer_address(this->socket) : std::string()),
      ahead(std::make_shared<SendAhead>(stream_ahead_bytes)),
      outgoing(this->socket, ahead,
               {.owner = [this] { return std::shared_ptr<void>(shared_from_this()); },
                .written = [this] { idle.active(); },
                .drained = [this] { close_when_done(); },
                .failed = [this] { close(); }}),
      steps(services.scheduler, this->socket.get_executor(),
            [this] {
                ahead->follow(steps.current());
                read();
                close_when_done();
            },
            [this] { send(error_event(out_of_memory_text)); }),
      idle(this->socket.get_executor(), wyoming_idle_timeout)
{
    // Audio goes out in small writes as it is rendered; each must leave at once.
    boost::system::error_code ignored;
    this->socket.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
}

void WyomingSession::start()
{
    // Idle, or a client that takes none of the answer it is sent.
    idle.start(weak_from_this(), {.may_close = [this] { return !outgoing.empty() || !steps.running(); },
                                  .close = [this] { close(); }});
    read();
}

void WyomingSession::stop()
{
    closing = true;
    close_when_done();
}

bool WyomingSession::abort()
{
    if (gone_ || aborted || (!steps.running() && steps.waiting() == 0))
        return false;
    aborted = true;
    closing = true;
    steps.cancel();
    streaming.reset();
    outgoing.push(error_event(server_stopping_text));
    return true;
}

void WyomingSession::read()
{
    if (reading || closing || gone_ || steps.waiting() >= max_waiting_steps)
        return;
    reading = true;
    socket.async_read_some(boost::asio::buffer(read_buffer),
                           [self = shared_from_this()](const boost::system::error_code& error, std::size_t count) {
                               self->on_read(error, count);
                           });
}

void WyomingSession::on_read(const boost::system::error_code& error, std::size_t count)
{
    reading = false;
    if (error) {
        // The client closed or the connection broke: what is left is for no one.
        close();
        return;
    }
    idle.active();
    if (closing)
        return;
    try {
        reader.feed(std::string_view(read_buffer.data(), count));
        while (!closing) {
            std::optional<WyomingEvent> event = reader.next();
            if (!event)
                break;
            handle(*event);
        }
    } catch (const WyomingProtocolError& refusal) {
        // Nothing after a malformed event can be trusted to be an event: the error is
        // the last answer.
        steps.cancel();
        streaming.reset();
        closing = true;
        send(error_event(refusal.what()));
        return;
    }
    read();
}

void WyomingSession::handle(const WyomingEvent& event)
{
    const std::string& type = event.type;
    if (type == "describe") {
        queue_step(synthesis_memory_cost(0), [this] { describe(*this, services.rendering); });
    } else if (type == "synthesize") {
        // A streaming client sends the whole text too, for servers that cannot stream.
        if (streaming)
            return;
        const std::size_t text_bytes = text_member(event.data, "text").size();
        int rate = wyoming_default_rate;
        try {
            rate = audio_rate(event.data);
        } catch (const AudioChoiceError& error) {
            return refuse_in_order(error.what());
        }
        queue_step(synthesis_memory_cost(text_bytes), [this, data = event.data, rate] {
            AudioEvents audio(rate);
            speak(*this, {data, "synthesize", true}, audio, services.rendering, services.speech);
        });
    } else if (type == "synthesize-start") {
        handle_start(event);
    } else if (type == "synthesize-chunk") {
        handle_chunk(event);
    } else if (type == "synthesize-stop") {
        handle_stop();
    }
    // Other events (audio, wake word, ...) are not for a speech synthesizer: ignored.
}

void WyomingSession::handle_start(const WyomingEvent& event)
{
    if (streaming)
        return;
    streaming.emplace();
    if (const auto voice = event.data.find("voice"); voice != event.data.end())
        streaming->voice = *voice;
    streaming->emotion = text_member(event.data, "emotion");
    int rate = wyoming_default_rate;
    try {
        rate = audio_rate(event.data);
    } catch (const AudioChoiceError& error) {
        streaming->refused = true;
        refuse_in_order(error.what());
    }
    streaming->audio = std::make_shared<AudioEvents>(rate);
    if (!streaming->refused && ascii_lower(text_member(event.data, "text_format")) == "ssml") {
        // Every piece of the session would be refused: one error, then the session ends
        // as usual.
        streaming->refused = true;
        refuse_in_order(ssml_unsupported_text);
    }
}

void WyomingSession::handle_chunk(const WyomingEvent& event)
{
    if (!streaming)
        return refuse_in_order(no_session_text);
    streaming->text.add(text_member(event.data, "text"));
    // Each piece fits a request's text; a text without sentence ends is not held past
    // that, but spoken in pieces cut at blanks.
    for (std::string& piece : streaming->text.take_pieces(max_text_bytes))
        speak_in_session(std::move(piece), "synthesize-chunk");
}

void WyomingSession::handle_stop()
{
    if (!streaming)
        return refuse_in_order(no_session_text);
    speak_in_session(streaming->text.take_rest(), "synthesize-stop");
    queue_step(synthesis_memory_cost(0), [this, audio = streaming->audio] {
        // A session whose text held no words still gets its (empty) audio.
        std::string bytes = audio->started() ? std::string() : audio->start();
        bytes += audio->stop();
        bytes += encode_event("synthesize-stopped");
        send(std::move(bytes));
    });
    streaming.reset();
}

void WyomingSession::speak_in_session(std::string text, const char* kind)
{
    if (!has_words(text) || streaming->refused)
        return;
    const std::size_t cost = synthesis_memory_cost(text.size());
    json data = {{"text", std::move(text)}, {"voice", streaming->voice}, {"emotion", streaming->emotion}};
    queue_step(cost, [this, data = std::move(data), audio = streaming->audio, kind] {
        speak(*this, {data, kind, false}, *audio, services.rendering, services.speech);
    });
}

void WyomingSession::refuse_in_order(std::string_view reason)
{
    queue_step(synthesis_memory_cost(0), [this, event = error_event(reason)] { send(event); });
}

void WyomingSession::queue_step(std::size_t cost, StepQueue::Step step)
{
    steps.push(cost, std::move(step), shared_from_this());
    ahead->follow(steps.current());
}

void WyomingSession::send(std::string bytes)
{
    ahead->handed(bytes.size());
    boost::asio::post(socket.get_executor(), [self = shared_from_this(), bytes = std::move(bytes)]() mutable {
        if (self->aborted)
            return;
        const std::size_t size = bytes.size();
        self->outgoing.push(std::move(bytes), size);
    });
}

void WyomingSession::record(RequestRecord entry, std::chrono::steady_clock::time_point start) const
{
    recorder.record(std::move(entry), start);
}

void WyomingSession::close_when_done()
{
    // An aborted step may still be unwinding: its connection does not wait for it.
    if (closing && (aborted || (!steps.running() && steps.waiting() == 0)) && outgoing.empty())
        close();
}

void WyomingSession::close()
{
    if (gone_)
        return;
    gone_ = true;
    steps.cancel();
    outgoing.close();
    idle.stop();
    boost::system::error_code ignored;
    socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

} // namespace tts
