#pragma once
// What the parts of the Festival pool share, guarded by one mutex: what it holds and
// lends, the requests waiting to borrow, and the condition on which every change is
// announced to the waiting requests, the starter and the retirer.

#include "pools/borrower_queue.h"
#include "pools/festival_lending.h"
#include "pools/festival_pool_settings.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tts {

struct FestivalPoolCore {
    explicit FestivalPoolCore(const FestivalPoolSettings& settings) : settings(settings), lending(settings) {}

    // Serves the waiting borrowers that can be served, then wakes every thread waiting
    // for a change. Expects `mutex` held.
    void announce_change()
    {
        waiting.serve(lending);
        ++generation;
        changed.notify_all();
    }

    const FestivalPoolSettings settings;
    mutable std::mutex mutex;
    std::condition_variable_any changed;
    // Counts the changes announced, so that a thread sees every one.
    std::uint64_t generation = 0;
    FestivalLending lending;
    BorrowerQueue waiting;
};

} // namespace tts
