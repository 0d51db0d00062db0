#pragma once
// Runs requests off the I/O thread, in slices. A request is admitted when its memory
// cost fits the budget beside those admitted before it (in the order they came; one
// costing more than the whole budget runs alone), and then runs on a thread of its own
// (threads are kept and reused for later requests; those beyond the workers' number end
// once idle for a while), but does work only while it holds
// one of the workers. Between slices (see
// slice_boundary.h) a request hands its worker to a ready request that has had less
// work so far (time holding a worker; ties go to the earlier request), so a new short
// request starts at the next slice boundary however many long ones run, and the long
// ones share what is left evenly. A request waiting on a Festival process or parked
// until its client reads holds no worker.
//
// A cancelled request (its client left) that has not started is dropped at once; one
// that has started unwinds at its next slice boundary without a worker, answering
// nothing, and its memory is released when it is gone.

#include "logging/recent_times.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace tts {

struct SchedulerLimits {
    // Requests doing work at once; at least 1.
    std::size_t workers = 1;
    // Sum of the costs of the admitted requests, in bytes.
    std::size_t memory_budget = 0;
    // Admitted requests (each has a thread, working or not); at least `workers`.
    std::size_t max_admitted = 256;
    // How long a thread beyond the workers' number is kept idle for the next request.
    std::chrono::milliseconds carrier_idle_limit{10000};
};

class RequestScheduler {
    struct Core;
    struct Request;
    struct Helper;

public:
    explicit RequestScheduler(const SchedulerLimits& limits);
    // stop(), cancels the requests still admitted and waits for their threads.
    ~RequestScheduler();
    RequestScheduler(const RequestScheduler&) = delete;
    RequestScheduler& operator=(const RequestScheduler&) = delete;

    // What a front end keeps of a request it submitted. Usable from any thread, also
    // after the request ended or the scheduler went (then it does nothing).
    class Handle {
    public:
        Handle() = default;
        // The client left: see above.
        void cancel() const;
        // Lets a parked request go on (see park_request()).
        void resume() const;

    private:
        friend class RequestScheduler;
        Handle(std::weak_ptr<Core> core, std::shared_ptr<Request> request);
        std::weak_ptr<Core> core_;
        std::shared_ptr<Request> request_;
    };

    // Queues `job`. It runs on a thread of its own; it may throw RequestCancelled, and
    // nothing else.
    Handle submit(std::size_t cost, std::function<void()> job);

    // Admits no more requests; those that have not started are dropped, those in
    // progress finish.
    void stop();

    // Blocks until no request is queued or admitted, or until the deadline; true when none is.
    bool wait_idle_until(std::chrono::steady_clock::time_point deadline);

    struct Counts {
        // Holding a worker, waiting on a Festival process, or cancelled and still
        // unwinding (counted cancelled once it has ended).
        std::size_t in_progress = 0;
        // Waiting for admission or for a worker.
        std::size_t waiting = 0;
        // Parked until their clients read.
        std::size_t parked = 0;
        // Threads that carry requests, busy or idle.
        std::size_t threads = 0;
        std::size_t memory_in_use = 0;
        std::uint64_t slices_run = 0;
        std::uint64_t cancelled = 0;
        // Time the recent requests waited for a worker, in total each: median and 95th
        // percentile, 0 when none finished.
        double wait_median_ms = 0.0;
        double wait_p95_ms = 0.0;
    };
    Counts counts() const;

    // How many of the latest requests the waiting-time percentiles are taken over.
    static constexpr std::size_t recent_requests = RecentTimes::kept;

private:
    std::shared_ptr<Core> core_;
};

} // namespace tts
