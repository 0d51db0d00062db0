#pragma once
// The Festival processes of the server, shared by every request. A request borrows an
// idle process started with its Festival folder and script (or starts one while the pool
// is below its bound, or waits for one), holds it for one dialogue and gives it back.
// A process whose dialogue failed is killed; one left idle past the idle limit is asked
// to quit, so an idle server holds none.

#include "transcription/phrase_source.h"
#include "transcription/run_festival.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tts {

struct FestivalPoolSettings {
    // Processes alive at once, borrowed or idle; at least 1.
    std::size_t max_processes = 1;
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
    // while every process is borrowed.
    std::string transcribe(const std::string& festival_dir, const std::string& script_path,
                           const std::string& text);

    // The label sequence of `text` phrase by phrase (see FestivalPhrases) from a process
    // borrowed as for transcribe() and held until the result goes.
    std::unique_ptr<PhraseSource> phrases(const std::string& festival_dir, const std::string& script_path,
                                          const std::string& text, SegmentTokens tokens = SegmentTokens::skip);

    struct Counts {
        std::size_t processes = 0; // borrowed or idle
        std::size_t idle = 0;
    };
    Counts counts() const;

    // A borrowed process. When the lease goes the process is given back if its child
    // still runs; otherwise its place in the pool is freed.
    class Lease {
    public:
        Lease(FestivalPool& pool, std::string key);
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

        FestivalPipe& pipe() { return *pipe_; }

    private:
        FestivalPool& pool_;
        const std::string key_;
        std::unique_ptr<FestivalPipe> pipe_;
    };

private:
    using Clock = std::chrono::steady_clock;
    struct IdleProcess {
        std::string key;
        std::unique_ptr<FestivalPipe> pipe;
        Clock::time_point since;
    };

    // A process for `key`: an idle one of that key, a new (not started) one, or, at the
    // bound, a new one in place of the longest idle one of another key, which is handed
    // back in `retired` to be ended outside the lock.
    std::unique_ptr<FestivalPipe> borrow(const std::string& key, std::unique_ptr<FestivalPipe>& retired);
    void give_back(const std::string& key, std::unique_ptr<FestivalPipe> pipe);
    void drop_borrowed();
    void retire_idle_processes(std::stop_token stop);

    const FestivalPoolSettings settings_;
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    // Oldest first.
    std::deque<IdleProcess> idle_;
    std::size_t processes_ = 0;
    // Declared last: stopped and joined before the members it uses go.
    std::jthread retirer_;
};

} // namespace tts
