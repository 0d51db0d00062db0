#pragma once
// The Festival processes of the server, shared by every request. A request borrows an
// idle process started with its Festival folder and script (or starts one while the pool
// is below its bound, or waits for one), holds it for one dialogue and gives it back.
// A process whose dialogue failed is killed. One killed because its request was
// cancelled mid-analysis is replaced by a process started in the background.
//
// Requests waiting for a process are served least work first, as the scheduler serves
// its workers, counting the analysis each asks for: the work it has had so far plus
// festival_cost_per_byte for each byte of its text (ties by arrival; callers outside the
// scheduler count no work so far and come in the order they wait). A short request thus
// does not queue behind long analyses that came before it. A waiting request whose client
// leaves stops waiting.
//
// Long analyses never hold every process: with room for two or more, one is kept for
// texts of at most short_text_bytes, so a short request never waits behind long analyses
// however many of them wait; and while one long analysis runs, the next starts a process
// of its own rather than take its script's last idle one, which stays warm for short texts.
//
// Processes are kept ready ahead of need: the scripts named by keep_warm() form the
// floor, one process each started in the background and never retired for idleness;
// when a request takes the last idle process of its script, one more is started in the
// background while the pool is below its bound and fewer processes than the spare limit
// are lent out. A process started in the background analyses warm_up_text before it is
// lent. A process above the floor that stays idle past the idle limit is asked to quit.
// An idle process whose last analysis was long goes to a long analysis before a short
// one, as Festival frees the long utterance at the start of its next analysis.

#include "scheduling/slice_boundary.h"
#include "transcription/phrase_source.h"
#include "transcription/run_festival.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tts {

// Roughly what Festival's analysis of ordinary text costs per byte, for the order in
// which waiting requests get a process.
inline constexpr std::chrono::microseconds festival_cost_per_byte{1000};

// Texts of at most this many bytes are short: Festival analyses them in a fraction of a
// second, so a process kept for them is seldom taken for long.
inline constexpr std::size_t short_text_bytes = 256;

// What a process started ahead of need analyses before it is lent.
inline constexpr std::string_view warm_up_text = "Hello world.";

struct FestivalPoolSettings {
    // Processes alive at once, borrowed, idle or starting; at least 1. Analyses of texts
    // longer than short_text_bytes hold at most one fewer when this is 2 or more.
    std::size_t max_processes = 1;
    // A spare is started only while fewer processes than this are lent out: beyond the
    // processor's cores a start only takes time from the dialogues under way. 0: no limit.
    std::size_t spare_lent_limit = 0;
    std::chrono::milliseconds idle_limit = std::chrono::minutes(5);
    std::chrono::milliseconds reply_limit = festival_reply_limit;
};

class FestivalPool {
public:
    explicit FestivalPool(const FestivalPoolSettings& settings);
    // Asks every idle process to quit. No dialogue may be under way.
    ~FestivalPool();
    FestivalPool(const FestivalPool&) = delete;
    FestivalPool& operator=(const FestivalPool&) = delete;

    // The label sequence of `text` from a process of `festival_dir` that was sent the
    // script `script_path`; see run_festival for the dialogue and its errors. Blocks
    // while every process is borrowed, while the process its script waits for is being
    // started, and while requests ahead of it in the order wait. Throws RequestCancelled
    // when the calling request is cancelled while it waits.
    std::string transcribe(const std::string& festival_dir, const std::string& script_path,
                           const std::string& text);

    // The label sequence of `text` phrase by phrase (see FestivalPhrases) from a process
    // borrowed as for transcribe() and held until the result goes.
    std::unique_ptr<PhraseSource> phrases(const std::string& festival_dir, const std::string& script_path,
                                          const std::string& text, SegmentTokens tokens = SegmentTokens::skip);

    // Makes `scripts` of `festival_dir` the floor, in place of the previous one: each gets
    // a process started in the background when it has none (as far as the bound allows, one
    // after another in the order given, so the script needed first comes first),
    // and keeps one however long it stays idle. Processes of scripts that leave the floor
    // quit after the idle limit. An empty `festival_dir` gives an empty floor.
    void keep_warm(const std::string& festival_dir, const std::vector<std::string>& scripts);

    struct Counts {
        std::size_t processes = 0; // borrowed, idle or starting
        std::size_t idle = 0;      // started and ready to be borrowed
        std::size_t waiting = 0;   // requests waiting to borrow one
    };
    Counts counts() const;
    // Processes of one script, borrowed, idle or starting.
    std::size_t processes_of(const std::string& festival_dir, const std::string& script_path) const;

    // A borrowed process. When the lease goes the process is given back if its child
    // still runs; otherwise its place in the pool is freed.
    class Lease {
    public:
        // `text_bytes`: the length of the text to be analysed, for the order of service.
        Lease(FestivalPool& pool, const std::string& festival_dir, const std::string& script_path,
              std::size_t text_bytes = 0);
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

        FestivalPipe& pipe() { return *pipe_; }

    private:
        FestivalPool& pool_;
        const std::string key_;
        const bool long_analysis_;
        std::unique_ptr<FestivalPipe> pipe_;
    };

private:
    using Clock = std::chrono::steady_clock;
    struct IdleProcess {
        std::string key;
        std::unique_ptr<FestivalPipe> pipe;
        Clock::time_point since;
        // Whether its last analysis was a long one: Festival frees that utterance at the
        // start of its next analysis, tens of milliseconds for a long text.
        bool holds_long_utterance = false;
    };
    // A request waiting to borrow a process.
    struct Borrower {
        ServiceOrder order;
        // Ties between equal orders go to the earlier borrower.
        std::uint64_t sequence = 0;
        std::string key;
        std::string festival_dir;
        std::string script_path;
        // Of a text longer than short_text_bytes.
        bool long_analysis = false;
        // Set when served: the process, and the idle one of another key it replaced.
        bool served = false;
        std::unique_ptr<FestivalPipe> pipe;
        std::unique_ptr<FestivalPipe> retired;
    };
    struct BorrowerOrder {
        bool operator()(const Borrower* a, const Borrower* b) const
        {
            if (a->order != b->order)
                return a->order < b->order;
            return a->sequence < b->sequence;
        }
    };
    // What the pool holds for one Festival folder and script.
    struct Script {
        std::string festival_dir;
        std::string path;
        std::size_t processes = 0; // borrowed, idle or starting
        std::size_t starting = 0;
    };

    // A process for `key`, once the borrowers ahead have been served (see serve()); the
    // idle process it replaced is handed back in `retired` to be ended outside the lock.
    std::unique_ptr<FestivalPipe> borrow(const std::string& key, const std::string& festival_dir,
                                         const std::string& script_path, std::size_t text_bytes,
                                         std::unique_ptr<FestivalPipe>& retired);
    // `cancelled`: the borrowing request was cancelled, which kills a process still
    // analysing its text.
    void give_back(const std::string& key, bool long_analysis, std::unique_ptr<FestivalPipe> pipe, bool cancelled);

    // The following expect mutex_ held.
    // Lends `borrower` a process (see lend()) unless it is a long analysis and long
    // analyses already hold all they may; false when none can be had yet.
    bool serve(Borrower& borrower);
    // Gives `borrower` an idle process of its key, a new (not started) one, or, at the
    // bound, a new one in place of the longest idle one of another key; false when none
    // can be had yet.
    bool lend(Borrower& borrower);
    // Serves the waiting borrowers that can be served, in order.
    void serve_waiting();
    Script& script_of(const std::string& key, const std::string& festival_dir, const std::string& script_path);
    bool in_floor(const std::string& key) const;
    // One process fewer of `key`; forgets the script when it has none and is not in the floor.
    void count_ended(const std::string& key);
    // Queues a background start for `key` when the pool is below its bound, and wakes the starter.
    void start_in_background(const std::string& key);
    // Processes lent out: neither idle nor starting in the background.
    std::size_t lent() const;
    // Queues a start for every floor script without a process.
    void refill_floor();
    // Serves the waiting borrowers, then wakes the pool's threads and the borrowers.
    void announce_change();
    void wake();

    void start_queued_processes(std::stop_token stop);
    void retire_idle_processes(std::stop_token stop);

    const FestivalPoolSettings settings_;
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    // Counts the changes announced, so that the pool's threads see every one.
    std::uint64_t generation_ = 0;
    // Oldest first.
    std::deque<IdleProcess> idle_;
    std::size_t processes_ = 0;
    // Borrowed for texts longer than short_text_bytes.
    std::size_t long_leases_ = 0;
    std::map<std::string, Script> scripts_;
    // The floor's keys in the order their processes are started.
    std::vector<std::string> floor_;
    std::set<Borrower*, BorrowerOrder> waiting_;
    std::uint64_t borrowers_ = 0;
    // Keys whose process the starter is to start, in order.
    std::deque<std::string> to_start_;
    // Declared last: stopped and joined before the members they use go.
    std::jthread starter_;
    std::jthread retirer_;
};

} // namespace tts
