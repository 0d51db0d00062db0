#include "scheduling/request_scheduler.h"

#include <malloc.h>

#include <algorithm>

namespace tts {
namespace {

// After a request that may have held this much, the worker hands the memory freed since
// back to the system: the allocator keeps freed memory in its per-thread arenas, so an idle
// server would otherwise stay at the size of its largest requests.
constexpr std::size_t trim_after_cost = 64 << 20;

} // namespace

RequestScheduler::RequestScheduler(const SchedulerLimits& limits)
    : limits_{std::max<std::size_t>(limits.workers, 1), limits.memory_budget}
{
    workers_.reserve(limits_.workers);
    for (std::size_t i = 0; i < limits_.workers; ++i)
        workers_.emplace_back([this] { work(); });
}

RequestScheduler::~RequestScheduler()
{
    stop();
    workers_.clear();
}

void RequestScheduler::submit(std::size_t cost, std::function<void()> job)
{
    {
        const std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        queue_.push_back({cost, std::move(job)});
    }
    changed_.notify_all();
}

void RequestScheduler::stop()
{
    std::deque<Job> dropped;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(queue_);
    }
    changed_.notify_all();
}

bool RequestScheduler::wait_idle_until(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadline, [this] { return in_progress_ == 0 && queue_.empty(); });
}

RequestScheduler::Counts RequestScheduler::counts() const
{
    const std::lock_guard lock(mutex_);
    return {in_progress_, queue_.size(), memory_in_use_};
}

bool RequestScheduler::head_fits() const
{
    if (queue_.empty())
        return false;
    return memory_in_use_ == 0 || memory_in_use_ + queue_.front().cost <= limits_.memory_budget;
}

void RequestScheduler::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || head_fits(); });
        if (stopping_)
            return;
        Job job = std::move(queue_.front());
        queue_.pop_front();
        ++in_progress_;
        memory_in_use_ += job.cost;
        lock.unlock();
        job.run();
        job.run = nullptr;
        if (job.cost >= trim_after_cost)
            ::malloc_trim(0);
        lock.lock();
        --in_progress_;
        memory_in_use_ -= job.cost;
        changed_.notify_all();
    }
}

} // namespace tts
