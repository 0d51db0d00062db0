#pragma once
// One Wyoming connection. The I/O thread reads events and writes answers; everything
// that reads config.cf or renders speech runs as a step on a worker of the shared
// scheduler, one step of the connection at a time and in the order the events came, so
// the answers keep that order. A "synthesize" event is rendered sentence by sentence, each
// phrase by phrase, and its audio sent as each phrase is ready; a streaming session (synthesize-start, -chunk,
// -stop) renders each sentence once the text received completes it. A client that leaves
// stops its rendering at the next phrase, and its waiting steps are dropped.

#include "connection/outgoing_queue.h"
#include "http/http_settings.h"
#include "logging/request_log.h"
#include "logging/request_stats.h"
#include "connection/connection_slots.h"
#include "scheduling/request_scheduler.h"
#include "speech/speech_services.h"
#include "wyoming/event_reader.h"
#include "wyoming/sentence_cutter.h"
#include "wyoming/wyoming_settings.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tts {

// A connection that neither sends nor takes a byte for this long, with no step running,
// is closed.
inline constexpr std::chrono::seconds wyoming_idle_timeout{300};
// Reading pauses while this many steps of a connection wait.
inline constexpr std::size_t max_waiting_steps = 8;

// What every Wyoming connection uses.
struct WyomingServices {
    const WyomingSettings& settings;
    // The same settings in the shape the phrase-by-phrase rendering takes.
    const HttpSettings& rendering;
    SpeechServices& speech;
    RequestScheduler& scheduler;
    RequestLog& log;
    RequestStats& stats;
};

class AudioEvents;

class WyomingSession : public std::enable_shared_from_this<WyomingSession> {
public:
    // `slots`: the connection's places in the shared count and in the front end's own.
    WyomingSession(boost::asio::ip::tcp::socket socket, const WyomingServices& services,
                   std::array<ConnectionSlot, 2> slots, std::uint64_t id);

    void start();
    // The server is stopping: the steps already queued are answered, then the
    // connection closes; an idle connection closes now.
    void stop();
    // The stopping server's grace time is over: the step in progress is cancelled, those
    // waiting dropped, and the client gets an error event, then the connection closes.
    // Whether a step was in progress or waiting.
    bool abort();

private:
    // Runs on a worker; sends its events with send().
    using Step = std::function<void(WyomingSession&)>;

    struct StreamingSession {
        nlohmann::json voice;
        std::string emotion;
        // It asked for markup, which a session cannot take: its text is not spoken.
        bool refused = false;
        SentenceCutter text;
        std::shared_ptr<AudioEvents> audio;
    };

    void read();
    void on_read(const boost::system::error_code& error, std::size_t count);
    void handle(const WyomingEvent& event);
    void handle_chunk(const WyomingEvent& event);
    void handle_stop();
    // Queues the rendering of `text`, a piece of the streaming session's text.
    void speak_in_session(std::string text, const char* kind);
    // A session event without a session gets an error event, in its place among the answers.
    void refuse_out_of_session();
    void queue_step(std::size_t cost, Step step);
    void run_next_step();
    // Any thread: queues bytes to write on the I/O thread.
    void send(std::string bytes);
    void watch();
    void close_when_done();
    void close();

    // Worker steps.
    void describe();
    // Renders `data` (a synthesize event's, or a streaming session's voice with `text`)
    // and sends its audio events into `audio`. When `whole` (a synthesize event), the text
    // is rendered sentence by sentence and "audio-stop" follows.
    void speak(const nlohmann::json& data, const std::string& kind, AudioEvents& audio, bool whole);
    void finish_streaming(AudioEvents& audio);
    void record(const std::string& kind, const std::string& voice, std::size_t text_bytes, double audio_seconds,
                std::chrono::steady_clock::time_point start, const std::string& outcome);

    const WyomingServices& services;
    boost::asio::ip::tcp::socket socket;
    boost::asio::steady_timer watchdog;
    std::array<ConnectionSlot, 2> slots;
    const std::uint64_t id;
    std::string peer;
    std::array<char, 16384> read_buffer{};
    EventReader reader;
    std::deque<std::pair<std::size_t, Step>> steps;
    std::optional<StreamingSession> streaming;
    // Bytes handed to send() and not yet written: a step that gets ahead of its client
    // by more than a streamed answer may waits for it without holding a worker.
    const std::shared_ptr<SendAhead> ahead;
    OutgoingQueue<boost::asio::ip::tcp::socket> outgoing;
    // Set on the I/O thread when the connection is gone; steps on a worker read it.
    std::atomic<bool> gone{false};
    // The step on the scheduler, cancelled when the connection goes.
    RequestScheduler::Handle step_handle;
    bool step_running = false;
    bool reading = false;
    // Ended by abort(): what its step still sends is dropped.
    bool aborted = false;
    // No more events are read; the connection closes once the answers are out.
    bool closing = false;
    bool stopping = false;
    // Bytes went either way since the watchdog last looked.
    bool active = false;
};

} // namespace tts
