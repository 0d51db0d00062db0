#pragma once
// Worker threads that run requests off the I/O thread. Each request has a memory cost;
// requests start in the order they were submitted, as long as the costs of the requests
// in progress stay within the memory budget (a request costing more than the whole
// budget runs alone). A request that does not fit waits its turn; nothing is refused.
// Each worker runs one request at a time, so with more workers than cores a short
// request gets its own thread next to long ones and the kernel shares the cores.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tts {

struct SchedulerLimits {
    // Requests in progress at once; at least 1.
    std::size_t workers = 1;
    // Sum of the costs of the requests in progress, in bytes.
    std::size_t memory_budget = 0;
};

class RequestScheduler {
public:
    explicit RequestScheduler(const SchedulerLimits& limits);
    // stop(), then joins the workers.
    ~RequestScheduler();
    RequestScheduler(const RequestScheduler&) = delete;
    RequestScheduler& operator=(const RequestScheduler&) = delete;

    // Queues `job`; it runs on a worker thread. A job must not throw.
    void submit(std::size_t cost, std::function<void()> job);

    // Starts no more jobs; the queued ones are dropped (destroyed on this thread),
    // those in progress finish.
    void stop();

    // Blocks until no job is in progress, or until the deadline; true when none is.
    bool wait_idle_until(std::chrono::steady_clock::time_point deadline);

    struct Counts {
        std::size_t in_progress = 0;
        std::size_t waiting = 0;
        std::size_t memory_in_use = 0;
    };
    Counts counts() const;

private:
    struct Job {
        std::size_t cost;
        std::function<void()> run;
    };

    bool head_fits() const;
    void work();

    const SchedulerLimits limits_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> queue_;
    std::size_t in_progress_ = 0;
    std::size_t memory_in_use_ = 0;
    bool stopping_ = false;
    // Declared last: joined before the members the workers use go.
    std::vector<std::jthread> workers_;
};

} // namespace tts
