#pragma once
// The module's standard output, shared by the command loop (replies) and the speech job's
// thread (events), with the state of the message being spoken. One mutex guards both, so
// that an event never comes between a command and its reply, and none comes after the
// message's 702 END, 703 STOP or 704 PAUSE.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace tts::speechd {

class ModuleOutput {
public:
    explicit ModuleOutput(int fd);

    // A reply of the command loop (whole lines, each ended by a line feed).
    void reply(std::string_view lines);
    // Replies `accepted` ("200 OK SPEAKING") and starts a message; returns the message's
    // number for the calls below. 701 BEGIN goes out with the message's first audio (or
    // before whatever event comes first).
    std::uint64_t begin_message(std::string_view accepted);

    // Each writes only while `message` is the one being spoken; false otherwise (the
    // job should stop).
    bool audio(std::uint64_t message, std::string_view audio_message);
    // 700 INDEX MARK; when a pause was asked for, also 704 PAUSE, which ends the message
    // (then false).
    bool mark(std::uint64_t message, std::string_view name);
    bool icon(std::uint64_t message, std::string_view name);
    // 702 END.
    void end(std::uint64_t message);

    // 703 STOP for the message being spoken; false when none is.
    bool stop();
    // The message being spoken pauses at its next mark.
    void request_pause();
    bool speaking() const;

private:
    void write_locked(std::string_view bytes);
    // The event of the message being spoken, after 701 BEGIN when that has not gone out.
    void write_event_locked(std::string_view event);

    mutable std::mutex output_mutex_;
    // Set by stop() before it waits for the mutex, so that the job's thread, which writes
    // audio back to back, stops taking the mutex and STOP gets it after the current write.
    std::atomic<bool> stop_requested_ = false;
    int fd_;
    std::uint64_t message_ = 0;
    bool speaking_ = false;
    bool begun_ = false;
    bool pause_requested_ = false;
};

} // namespace tts::speechd
