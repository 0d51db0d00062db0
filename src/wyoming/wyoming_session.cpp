#include "wyoming/wyoming_session.h"

#include "connection/server_stopping.h"
#include "http/http_error.h"
#include "http/speech_stream.h"
#include "markup/ssml_reader.h"
#include "scheduling/slice_boundary.h"
#include "speech/speech_request.h"
#include "voice/configuration.h"
#include "wyoming/audio_events.h"
#include "wyoming/sentence_cutter.h"
#include "wyoming/voice_catalog.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

namespace tts {
namespace {

using nlohmann::json;

constexpr std::string_view ssml_unsupported_text = "SSML input is not supported in a streaming session";
constexpr std::string_view missing_text_text = "Missing text";
constexpr std::string_view client_left_text = "client left";
constexpr std::string_view no_session_text = "No streaming session: synthesize-start comes first";

// Rendering stops here when the client has left.
struct ClientLeft {};

std::string error_event(std::string_view text) { return encode_event("error", {{"text", text}}); }

// config.cf for a step, or the line protocol's text for why it cannot be read.
ConfigTree read_step_configuration(const std::string& config_path)
{
    try {
        return read_configuration(config_path);
    } catch (const ConfigurationOpenError&) {
        throw HttpError(boost::beast::http::status::internal_server_error, std::string(cannot_open_configuration_text));
    } catch (const std::exception&) {
        throw HttpError(boost::beast::http::status::internal_server_error, std::string(exception_text));
    }
}

std::string text_member(const json& data, const char* name)
{
    const auto found = data.find(name);
    return found != data.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool asks_for_ssml(const json& data) { return ascii_lower(text_member(data, "text_format")) == "ssml"; }

bool has_words(std::string_view text) { return text.find_first_not_of(" \t\r\n") != std::string_view::npos; }

} // namespace

WyomingSession::WyomingSession(boost::asio::ip::tcp::socket socket, const WyomingServices& services,
                               std::array<ConnectionSlot, 2> slots, std::uint64_t id)
    : services(services), socket(std::move(socket)), watchdog(this->socket.get_executor()), slots(std::move(slots)),
      id(id), ahead(std::make_shared<SendAhead>(stream_ahead_bytes)),
      outgoing(this->socket, ahead,
               {.owner = [this] { return std::shared_ptr<void>(shared_from_this()); },
                .written = [this] { active = true; },
                .drained = [this] { close_when_done(); },
                .failed = [this] { close(); }})
{
    // Audio goes out in small writes as it is rendered; each must leave at once.
    boost::system::error_code ignored;
    this->socket.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
    if (services.log.enabled()) {
        boost::system::error_code error;
        const auto endpoint = this->socket.remote_endpoint(error);
        if (!error)
            peer = endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
    }
}

void WyomingSession::start()
{
    watch();
    read();
}

void WyomingSession::stop()
{
    stopping = true;
    closing = true;
    close_when_done();
}

bool WyomingSession::abort()
{
    if (gone || aborted || (!step_running && steps.empty()))
        return false;
    aborted = true;
    closing = true;
    step_handle.cancel();
    steps.clear();
    streaming.reset();
    outgoing.push(error_event(server_stopping_text));
    return true;
}

void WyomingSession::read()
{
    if (reading || closing || gone || steps.size() >= max_waiting_steps)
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
    active = true;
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
        steps.clear();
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
        queue_step(synthesis_memory_cost(0), [](WyomingSession& self) { self.describe(); });
    } else if (type == "synthesize") {
        // A streaming client sends the whole text too, for servers that cannot stream.
        if (streaming)
            return;
        const std::size_t text_bytes = text_member(event.data, "text").size();
        queue_step(synthesis_memory_cost(text_bytes), [data = event.data](WyomingSession& self) {
            AudioEvents audio;
            self.speak(data, "synthesize", audio, true);
        });
    } else if (type == "synthesize-start") {
        if (streaming)
            return;
        streaming.emplace();
        if (const auto voice = event.data.find("voice"); voice != event.data.end())
            streaming->voice = *voice;
        streaming->emotion = text_member(event.data, "emotion");
        streaming->audio = std::make_shared<AudioEvents>();
        if (asks_for_ssml(event.data)) {
            // Every sentence of the session would be refused: one error, then the
            // session ends as usual.
            streaming->refused = true;
            queue_step(synthesis_memory_cost(0),
                       [](WyomingSession& self) { self.send(error_event(ssml_unsupported_text)); });
        }
    } else if (type == "synthesize-chunk") {
        handle_chunk(event);
    } else if (type == "synthesize-stop") {
        handle_stop();
    }
    // Other events (audio, wake word, ...) are not for a speech synthesizer: ignored.
}

void WyomingSession::handle_chunk(const WyomingEvent& event)
{
    if (!streaming)
        return refuse_out_of_session();
    streaming->text.add(text_member(event.data, "text"));
    // Each piece fits a request's text; a text without sentence ends is not held past
    // that, but spoken in pieces cut at blanks.
    for (std::string& piece : streaming->text.take_pieces(max_text_bytes))
        speak_in_session(std::move(piece), "synthesize-chunk");
}

void WyomingSession::handle_stop()
{
    if (!streaming)
        return refuse_out_of_session();
    speak_in_session(streaming->text.take_rest(), "synthesize-stop");
    queue_step(synthesis_memory_cost(0),
               [audio = streaming->audio](WyomingSession& self) { self.finish_streaming(*audio); });
    streaming.reset();
}

void WyomingSession::speak_in_session(std::string text, const char* kind)
{
    if (!has_words(text) || streaming->refused)
        return;
    const std::size_t cost = synthesis_memory_cost(text.size());
    json data = {{"text", std::move(text)}, {"voice", streaming->voice}, {"emotion", streaming->emotion}};
    queue_step(cost, [data = std::move(data), audio = streaming->audio, kind](WyomingSession& self) {
        self.speak(data, kind, *audio, false);
    });
}

void WyomingSession::refuse_out_of_session()
{
    queue_step(synthesis_memory_cost(0), [](WyomingSession& self) { self.send(error_event(no_session_text)); });
}

void WyomingSession::queue_step(std::size_t cost, Step step)
{
    steps.emplace_back(cost, std::move(step));
    run_next_step();
}

void WyomingSession::run_next_step()
{
    if (step_running || steps.empty() || gone)
        return;
    step_running = true;
    auto [cost, step] = std::move(steps.front());
    steps.pop_front();
    step_handle = services.scheduler.submit(cost, [self = shared_from_this(), step = std::move(step)]() {
        try {
            step(*self);
        } catch (const std::exception&) {
            // Only memory exhaustion gets here (a step answers its own failures).
            self->send(error_event("Out of memory"));
        }
        boost::asio::post(self->socket.get_executor(), [self] {
            self->step_handle = {};
            self->ahead->follow({});
            self->step_running = false;
            self->run_next_step();
            self->read();
            self->close_when_done();
        });
    });
    ahead->follow(step_handle);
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

void WyomingSession::watch()
{
    watchdog.expires_after(wyoming_idle_timeout);
    watchdog.async_wait([self = shared_from_this()](const boost::system::error_code& error) {
        if (error || self->gone)
            return;
        // Idle, or a client that takes none of the answer it is sent.
        if (!self->active && (!self->outgoing.empty() || !self->step_running))
            return self->close();
        self->active = false;
        self->watch();
    });
}

void WyomingSession::close_when_done()
{
    // An aborted step may still be unwinding: its connection does not wait for it.
    if (closing && (aborted || (!step_running && steps.empty())) && outgoing.empty())
        close();
}

void WyomingSession::close()
{
    if (gone)
        return;
    gone = true;
    step_handle.cancel();
    steps.clear();
    outgoing.close();
    watchdog.cancel();
    boost::system::error_code ignored;
    socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

void WyomingSession::describe()
{
    const auto start = std::chrono::steady_clock::now();
    try {
        send(encode_event("info", wyoming_info(read_step_configuration(services.settings.config_path))));
        record("describe", {}, 0, 0.0, start, "ok");
    } catch (const HttpError& error) {
        send(error_event(error.what()));
        record("describe", {}, 0, 0.0, start, error.what());
    }
}

void WyomingSession::speak(const json& data, const std::string& kind, AudioEvents& audio, bool whole)
{
    const auto start = std::chrono::steady_clock::now();
    SpeechRequest request;
    request.text = text_member(data, "text");
    request.emotion = text_member(data, "emotion");
    std::string voice;
    const double seconds_before = audio.seconds();
    try {
        if (const auto text = data.find("text"); text == data.end() || !text->is_string())
            throw HttpError(boost::beast::http::status::bad_request, std::string(missing_text_text));
        if (asks_for_ssml(data)) {
            // A sentence of a streaming session is plain text cut out of the session's.
            if (!whole)
                throw HttpError(boost::beast::http::status::bad_request, std::string(ssml_unsupported_text));
            try {
                request.markup = read_markup(request.text, max_text_bytes);
            } catch (const MarkupError& error) {
                throw HttpError(boost::beast::http::status::bad_request, error.what());
            }
            request.text = request.markup->text;
        }
        const auto requested = data.find("voice");
        request.voice = wyoming_voice_name(read_step_configuration(services.settings.config_path),
                                           requested == data.end() ? json() : *requested);
        // A whole text is rendered sentence by sentence, so that its first audio waits
        // for its first sentence only; the limits apply to the whole.
        std::vector<std::string> pieces{request.text};
        if (whole) {
            if (std::optional<std::string> problem = text_problem(request.emotion, request.text))
                throw HttpError(boost::beast::http::status::bad_request, failure_text(std::move(*problem)));
            // A marked-up text is one utterance: its spans and marks cross sentences.
            if (!request.markup)
                pieces = split_sentences(request.text);
        }
        for (std::string& piece : pieces) {
            if (gone)
                throw ClientLeft{};
            SpeechRequest sentence = request;
            sentence.text = std::move(piece);
            // The first piece is the WAVE header: the voice is chosen and the first
            // phrase is ready, so the audio starts; the others are PCM.
            bool header_seen = false;
            AnswerStream emit;
            emit.send = [&](std::string bytes) {
                if (gone)
                    throw ClientLeft{};
                if (!header_seen) {
                    header_seen = true;
                    if (!audio.started())
                        send(audio.start());
                    return;
                }
                send(audio.chunks(bytes));
                ahead->wait_for_client();
            };
            emit.behind = [this] { return ahead->behind(); };
            voice = stream_speech(sentence, services.rendering, services.speech, emit).voice;
        }
        if (whole) {
            // A text without words still gets its (empty) audio.
            if (!audio.started())
                send(audio.start());
            send(audio.stop());
        }
        record(kind, voice, request.text.size(), audio.seconds() - seconds_before, start, "ok");
    } catch (const ClientLeft&) {
        record(kind, voice, request.text.size(), audio.seconds() - seconds_before, start, std::string(client_left_text));
    } catch (const RequestCancelled&) {
        // The connection went and cancelled the step at a slice boundary.
        record(kind, voice, request.text.size(), audio.seconds() - seconds_before, start, std::string(client_left_text));
        throw;
    } catch (const HttpError& error) {
        send(error_event(error.what()));
        record(kind, voice, request.text.size(), audio.seconds() - seconds_before, start, error.what());
    } catch (const std::exception& error) {
        // A phrase after the first failed (Festival or synthesis).
        const std::string text = failure_text(error.what());
        send(error_event(text));
        record(kind, voice, request.text.size(), audio.seconds() - seconds_before, start, text);
    }
}

void WyomingSession::finish_streaming(AudioEvents& audio)
{
    // A session whose text held no words still gets its (empty) audio.
    std::string bytes = audio.started() ? std::string() : audio.start();
    bytes += audio.stop();
    bytes += encode_event("synthesize-stopped");
    send(std::move(bytes));
}

void WyomingSession::record(const std::string& kind, const std::string& voice, std::size_t text_bytes,
                            double audio_seconds, std::chrono::steady_clock::time_point start,
                            const std::string& outcome)
{
    const double milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // A request whose client left was not answered: it is counted as cancelled.
    if (outcome != client_left_text)
        services.stats.record(milliseconds, outcome != "ok");
    if (!services.log.enabled())
        return;
    RequestRecord entry;
    entry.connection = id;
    entry.peer = peer;
    entry.front_end = "wyoming";
    entry.kind = kind;
    entry.voice = voice;
    entry.text_bytes = text_bytes;
    entry.audio_seconds = audio_seconds;
    entry.milliseconds = milliseconds;
    entry.outcome = outcome;
    services.log.request(entry);
}

} // namespace tts
