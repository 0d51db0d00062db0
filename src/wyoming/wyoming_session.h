#pragma once
// One Wyoming connection. The I/O thread reads events and writes answers; everything
// that reads config.cf or renders speech runs as a step on a worker (see StepQueue), one
// at a time and in the order the events came, so the answers keep that order. A
// "synthesize" event is rendered sentence by sentence, each phrase by phrase, and its
// audio sent as each phrase is ready; a streaming session (synthesize-start, -chunk,
// -stop) renders its text in pieces as soon as the text received completes them. A client
// that leaves stops its rendering at the next phrase, and its waiting steps are dropped.

#include "connection/connection_slots.h"
#include "connection/idle_watch.h"
#include "connection/outgoing_queue.h"
#include "connection/request_recorder.h"
#include "rendering/render_settings.h"
#include "speech/speech_services.h"
#include "wyoming/event_reader.h"
#include "wyoming/step_queue.h"
#include "wyoming/streaming_session.h"
#include "wyoming/wyoming_channel.h"

#include <boost/asio/ip/tcp.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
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
    const RenderSettings& rendering;
    SpeechServices& speech;
    RequestScheduler& scheduler;
    RequestLog& log;
    RequestStats& stats;
};

class WyomingSession : public std::enable_shared_from_this<WyomingSession>, private WyomingChannel {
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
    void read();
    void on_read(const boost::system::error_code& error, std::size_t count);
    void handle(const WyomingEvent& event);
    void handle_start(const WyomingEvent& event);
    void handle_chunk(const WyomingEvent& event);
    void handle_stop();
    // Queues the rendering of `text`, a piece of the streaming session's text.
    void speak_in_session(std::string text, const char* kind);
    // An event out of order gets an error event, in its place among the answers.
    void refuse_in_order(std::string_view reason);
    void queue_step(std::size_t cost, StepQueue::Step step);
    void close_when_done();
    void close();

    // WyomingChannel, for the steps.
    void send(std::string bytes) override;
    void wait_for_client() override { ahead->wait_for_client(); }
    bool gone() const override { return gone_; }
    void record(RequestRecord entry, std::chrono::steady_clock::time_point start) const override;

    const WyomingServices& services;
    boost::asio::ip::tcp::socket socket;
    std::array<ConnectionSlot, 2> slots;
    const RequestRecorder recorder;
    std::array<char, 16384> read_buffer{};
    EventReader reader;
    std::optional<StreamingSession> streaming;
    // Bytes handed to send() and not yet written: a step that gets ahead of its client
    // by more than a streamed answer may waits for it without holding a worker.
    const std::shared_ptr<SendAhead> ahead;
    OutgoingQueue<boost::asio::ip::tcp::socket> outgoing;
    StepQueue steps;
    IdleWatch idle;
    // Set on the I/O thread when the connection is gone; steps on a worker read it.
    std::atomic<bool> gone_{false};
    bool reading = false;
    // Ended by abort(): what its step still sends is dropped.
    bool aborted = false;
    // No more events are read; the connection closes once its steps are answered.
    bool closing = false;
};

} // namespace tts
