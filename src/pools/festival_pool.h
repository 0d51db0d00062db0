#pragma once
// The Festival processes of the server, shared by every request. A request borrows an
// idle process started with its Festival folder and script (or starts one while the pool
// is below its bound, or waits for one), holds it for one dialogue and gives it back.
// A process whose dialogue failed is killed. One killed because its request was
// cancelled mid-analysis is replaced by a process started in the background. Scripts
// are told apart by their key, which counts the lexicon entries they carry: a process
// that took one voice's lexicon serves only voices with the same entries.
//
// Which process a request gets, and when processes are started ahead of need or retire,
// is the lending's (festival_lending.h); requests waiting for a process are served least
// work first (borrower_queue.h); a waiting request whose client leaves stops waiting.
// The starter (festival_starter.h) starts the processes the lending queues, each of
// which analyses warm_up_text before it is lent; the retirer (idle_retirer.h) ends those
// idle past the idle limit above the floor of one per script that keep_warm() names.

#include "pools/festival_pool_core.h"
#include "pools/festival_starter.h"
#include "pools/idle_retirer.h"
#include "transcription/festival_scheme.h"
#include "transcription/phrase_source.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace tts {

class FestivalPool {
public:
    explicit FestivalPool(const FestivalPoolSettings& settings);
    // Asks every idle process to quit. No dialogue may be under way.
    ~FestivalPool() = default;
    FestivalPool(const FestivalPool&) = delete;
    FestivalPool& operator=(const FestivalPool&) = delete;

    // The label sequence of `text` from a process of `festival_dir` that was sent
    // `script`; see run_festival for the dialogue and its errors. Blocks while every
    // process is borrowed, while the process its script waits for is being started, and
    // while requests ahead of it in the order wait. Throws RequestCancelled when the
    // calling request is cancelled while it waits.
    std::string transcribe(const std::string& festival_dir, const FestivalScript& script, const std::string& text);

    // The label sequence of `text` phrase by phrase (see FestivalPhrases, with `marks`)
    // from a process borrowed as for transcribe() and held until the result goes.
    std::unique_ptr<PhraseSource> phrases(const std::string& festival_dir, const FestivalScript& script,
                                          const std::string& text, SegmentTokens tokens = SegmentTokens::skip,
                                          const std::vector<TokenMark>& marks = {});

    // Makes `scripts` of `festival_dir` the floor, in place of the previous one: each gets
    // a process started in the background when it has none (as far as the bound allows, one
    // after another in the order given, so the script needed first comes first),
    // and keeps one however long it stays idle. Processes of scripts that leave the floor
    // quit after the idle limit. An empty `festival_dir` gives an empty floor.
    void keep_warm(const std::string& festival_dir, const std::vector<FestivalScript>& scripts);

    struct Counts {
        std::size_t processes = 0; // borrowed, idle or starting
        std::size_t idle = 0;      // started and ready to be borrowed
        std::size_t waiting = 0;   // requests waiting to borrow one
    };
    Counts counts() const;
    // Processes of one script, borrowed, idle or starting.
    std::size_t processes_of(const std::string& festival_dir, const FestivalScript& script) const;
    // Whether every script of the floor has a process that has analysed its warm-up text
    // (idle or borrowed), and no process started ahead of need is still on its way.
    bool floor_warm() const;

    // A borrowed process. When the lease goes the process is given back if its child
    // still runs; otherwise its place in the pool is freed, or filled again in the
    // background when the borrowing request was cancelled.
    class Lease {
    public:
        // `text_bytes`: the length of the text to be analysed, for the order of service.
        Lease(FestivalPool& pool, const std::string& festival_dir, const FestivalScript& script,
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
    // A process for `borrowing`, once the borrowers ahead have been served.
    std::unique_ptr<FestivalPipe> borrow(FestivalLending::Borrowing borrowing, std::size_t text_bytes);
    void give_back(const std::string& key, bool long_analysis, std::unique_ptr<FestivalPipe> pipe, bool cancelled);

    FestivalPoolCore core_;
    // Declared last: stopped and joined before the core they use goes.
    FestivalStarter starter_;
    IdleRetirer retirer_;
};

} // namespace tts
