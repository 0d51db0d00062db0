/*
 * Works through the lending's queued starts one by one: takes a start, runs and warms the process
 * without the mutex, then reports the outcome and announces it so that waiting requests can be
 * served.
 */
#include "pools/festival_starter.h"

#include "transcription/run_festival.h"

namespace tts {

FestivalStarter::FestivalStarter(FestivalPoolCore& core)
    : core_(core), thread_([this](std::stop_token stop) { start_queued_processes(stop); })
{
}

void FestivalStarter::start_queued_processes(std::stop_token stop)
{
    std::unique_lock lock(core_.mutex);
    while (core_.changed.wait(lock, stop, [this] { return core_.lending.start_queued(); })) {
        const FestivalLending::Start start = core_.lending.next_start();
        // `start` is a copy, so requests can borrow and return other processes meanwhile.
        lock.unlock();
        auto pipe = std::make_unique<FestivalPipe>();
        try {
            start_festival(*pipe, start.festival_dir, start.script);
            run_festival(*pipe, start.script, std::string(warm_up_text), start.festival_dir);
        } catch (const std::exception&) {
            // The request that borrows next starts its own and is told why it failed.
            pipe.reset();
        }
        lock.lock();
        // Reported after a failure too, with null, as the lending already counts this process.
        core_.lending.start_ended(start.key, std::move(pipe), FestivalLending::Clock::now());
        core_.announce_change();
    }
}

} // namespace tts
