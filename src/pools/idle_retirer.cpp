/*
 * Collects the expired processes, ends them without the mutex, and sleeps until the next is due,
 * the pool changes or a stop is requested.
 */
#include "pools/idle_retirer.h"

namespace tts {

IdleRetirer::IdleRetirer(FestivalPoolCore& core)
    : core_(core), thread_([this](std::stop_token stop) { retire_idle_processes(stop); })
{
}

void IdleRetirer::retire_idle_processes(std::stop_token stop)
{
    std::unique_lock lock(core_.mutex);
    while (!stop.stop_requested()) {
        FestivalLending::Retirement retirement = core_.lending.retire_idle(FestivalLending::Clock::now());
        if (!retirement.expired.empty()) {
            core_.announce_change();
            lock.unlock();
            // The processes are told to quit as their pipes go, outside the lock.
            retirement.expired.clear();
            lock.lock();
            // The pool may have changed while unlocked, so the due time is worked out afresh.
            continue;
        }
        // Read under the same lock as retire_idle(), so no change can slip in unseen before the
        // wait.
        const std::uint64_t seen = core_.generation;
        const auto changed = [this, seen] { return core_.generation != seen; };
        if (retirement.next_due)
            core_.changed.wait_until(lock, stop, *retirement.next_due, changed);
        else
            core_.changed.wait(lock, stop, changed);
    }
}

} // namespace tts
