#pragma once
// What the Festival pool holds and how it lends, without threads, locks or processes of
// its own: which process a request gets, when a process is started ahead of need, and
// which idle process retires. The pool calls it under its mutex, starts the processes it
// asks for and ends the processes it hands back; the time is the caller's.
//
// A request gets the most recently used idle process of its Festival folder and script;
// one that still holds a long utterance (Festival frees it at the start of its next
// analysis) goes to a long analysis before a short text. Otherwise a new process, not
// yet started, while the pool is below its bound; at the bound, a new one in place of
// the longest idle process of another script. A request waits while its script's
// process is being started, as starting another would not be sooner.
//
// Long analyses never hold every process: with room for two or more, one is kept for
// texts of at most short_text_bytes; and while one long analysis runs, the next starts a
// process of its own rather than take its script's last idle one, which stays warm for
// short texts.
//
// Processes are kept ready ahead of need: the floor's scripts have one process each,
// started in the background and never retired for idleness; taking the last idle process
// of a script queues one more start while the pool is below its bound and fewer than the
// spare limit are lent out; a process killed because its request was cancelled is
// started again. A process above the floor that stays idle past the idle limit retires,
// the oldest first.

#include "pools/festival_pool_settings.h"
#include "transcription/festival_pipe.h"
#include "transcription/festival_script.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tts {

// Texts of at most this many bytes are short: Festival analyses them in a fraction of a
// second, so a process kept for them is seldom taken for long.
inline constexpr std::size_t short_text_bytes = 256;

bool is_long_analysis(std::size_t text_bytes);

// What the pool files the processes of one Festival folder and script under (scripts are
// told apart by their key, which counts their lexicon).
std::string festival_pool_key(const std::string& festival_dir, const FestivalScript& script);

class FestivalLending {
public:
    using Clock = std::chrono::steady_clock;

    explicit FestivalLending(const FestivalPoolSettings& settings);

    // What a request asks for.
    struct Borrowing {
        std::string key;
        std::string festival_dir;
        // The borrower's own, alive while it asks.
        const FestivalScript* script = nullptr;
        // Of a text longer than short_text_bytes.
        bool long_analysis = false;
    };
    struct Loan {
        // Started, or new (not started) for the borrower to start.
        std::unique_ptr<FestivalPipe> pipe;
        // The idle process of another script that made room for it, to be ended.
        std::unique_ptr<FestivalPipe> retired;
    };
    // A process for `borrowing` if one can be had now.
    std::optional<Loan> lend(const Borrowing& borrowing);

    // The lent process of `key` is back: `pipe` when its child still runs, else null.
    // `cancelled`: the request was cancelled, which kills a process still analysing.
    void give_back(const std::string& key, bool long_analysis, std::unique_ptr<FestivalPipe> pipe, bool cancelled,
                   Clock::time_point now);

    // Forgets `key` when it has no process and is not in the floor (its last borrower
    // stopped waiting).
    void forget_unused(const std::string& key);

    // Makes `scripts` of `festival_dir` the floor, in place of the previous one, and
    // queues a start for each that has no process, in the order given, the spares ahead
    // of the first right after its own. An empty `festival_dir` gives an empty floor.
    void keep_warm(const std::string& festival_dir, const std::vector<FestivalScript>& scripts);

    // A process to start in the background, counted already.
    struct Start {
        std::string key;
        std::string festival_dir;
        FestivalScript script;
    };
    bool start_queued() const { return !to_start_.empty(); }
    // Whether a start is queued or under way.
    bool starting() const;
    // The first queued start; expects start_queued().
    Start next_start();
    // The start of `key` ended: `pipe` is ready, or null when the start failed (the
    // next request of the script starts its own and is told why).
    void start_ended(const std::string& key, std::unique_ptr<FestivalPipe> pipe, Clock::time_point now);

    struct Retirement {
        // Idle past the idle limit, to be ended.
        std::vector<std::unique_ptr<FestivalPipe>> expired;
        // When the next idle process above the floor is due, if any.
        std::optional<Clock::time_point> next_due;
    };
    // Takes the processes idle past the idle limit at `now`; the room they leave goes to
    // a floor script without a process.
    Retirement retire_idle(Clock::time_point now);

    // Borrowed, idle or starting.
    std::size_t processes() const { return processes_; }
    std::size_t idle() const { return idle_.size(); }
    std::size_t processes_of(const std::string& key) const;
    // Whether every floor script has a process that has been started (idle or lent).
    bool floor_started() const;

private:
    struct IdleProcess {
        std::string key;
        std::unique_ptr<FestivalPipe> pipe;
        Clock::time_point since;
        // Whether its last analysis was a long one.
        bool holds_long_utterance = false;
    };
    // What the pool holds for one Festival folder and script.
    struct Script {
        std::string festival_dir;
        FestivalScript script;
        std::size_t processes = 0; // borrowed, idle or starting
        std::size_t starting = 0;
    };

    // lend() without the long analyses' bound.
    std::optional<Loan> lend_process(const Borrowing& borrowing);
    Script& script_of(const std::string& key, const std::string& festival_dir, const FestivalScript& script);
    bool in_floor(const std::string& key) const;
    // One process fewer of `key`; forgets the script when it has none and is not in the floor.
    void count_ended(const std::string& key);
    // Queues a start for `key` when the pool is below its bound.
    void start_in_background(const std::string& key);
    // Processes lent out: neither idle nor starting in the background.
    std::size_t lent() const;
    // Queues a start for every floor script without a process.
    void refill_floor();

    FestivalPoolSettings settings_;
    // Oldest first.
    std::deque<IdleProcess> idle_;
    std::size_t processes_ = 0;
    // Borrowed for texts longer than short_text_bytes.
    std::size_t long_leases_ = 0;
    std::map<std::string, Script> scripts_;
    // The floor's keys in the order their processes are started.
    std::vector<std::string> floor_;
    // Keys whose process is to be started, in order.
    std::deque<std::string> to_start_;
};

} // namespace tts
