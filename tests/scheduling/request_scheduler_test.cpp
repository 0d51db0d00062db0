#include "scheduling/request_scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace tts {
namespace {

using namespace std::chrono_literals;

// Records how many jobs ran at once and the order in which they started.
struct Observer {
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::atomic<int> finished{0};
    std::mutex mutex;
    std::vector<int> started;

    std::function<void()> job(int id, std::chrono::milliseconds length)
    {
        return [this, id, length] {
            {
                const std::lock_guard lock(mutex);
                started.push_back(id);
            }
            const int now = ++running;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(length);
            --running;
            ++finished;
        };
    }
};

void wait_idle(RequestScheduler& scheduler)
{
    ASSERT_TRUE(scheduler.wait_idle_until(std::chrono::steady_clock::now() + 20s));
}

TEST(RequestScheduler, RunsEveryJobWithAtMostItsWorkersAtOnce)
{
    struct Case {
        std::size_t workers;
        std::size_t budget;
        std::size_t cost;
        int expected_most;
    };
    const std::vector<Case> cases = {
        {3, 1000, 10, 3},  // bounded by the workers
        {4, 100, 60, 1},   // two never fit the budget together
        {4, 100, 50, 2},   // exactly two fit
        {2, 100, 500, 1},  // over the whole budget: alone
    };
    for (const auto& c : cases) {
        Observer observer;
        {
            RequestScheduler scheduler({c.workers, c.budget});
            for (int id = 0; id < 8; ++id)
                scheduler.submit(c.cost, observer.job(id, 20ms));
            wait_idle(scheduler);
        }
        EXPECT_EQ(observer.finished, 8) << c.workers << " workers, cost " << c.cost;
        EXPECT_EQ(observer.most, c.expected_most) << c.workers << " workers, cost " << c.cost;
    }
}

TEST(RequestScheduler, StartsJobsInTheOrderTheyCame)
{
    Observer observer;
    RequestScheduler scheduler({1, 100});
    for (int id = 0; id < 6; ++id)
        scheduler.submit(1, observer.job(id, 1ms));
    wait_idle(scheduler);
    EXPECT_EQ(observer.started, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(RequestScheduler, ABigJobWaitsItsTurnAndSmallOnesBehindItWait)
{
    RequestScheduler scheduler({4, 100});
    std::atomic<bool> first_done{false};
    std::atomic<bool> second_saw_first_done{false};
    std::atomic<bool> third_saw_first_done{false};
    scheduler.submit(60, [&] {
        std::this_thread::sleep_for(100ms);
        first_done = true;
    });
    scheduler.submit(60, [&] { second_saw_first_done = first_done.load(); });
    scheduler.submit(10, [&] { third_saw_first_done = first_done.load(); });
    wait_idle(scheduler);
    EXPECT_TRUE(second_saw_first_done) << "60 + 60 is over the budget of 100";
    // The third would fit beside the first, but it came after the second, which did not.
    EXPECT_TRUE(third_saw_first_done);
}

TEST(RequestScheduler, ShortJobRunsBesideLongOnes)
{
    Observer observer;
    RequestScheduler scheduler({3, 1000});
    std::atomic<bool> release{false};
    const auto long_job = [&release] {
        while (!release)
            std::this_thread::sleep_for(1ms);
    };
    scheduler.submit(100, long_job);
    scheduler.submit(100, long_job);
    std::atomic<bool> short_done{false};
    scheduler.submit(1, [&short_done] { short_done = true; });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!short_done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(short_done);
    release = true;
    wait_idle(scheduler);
}

TEST(RequestScheduler, StopDropsWaitingJobsAndFinishesRunningOnes)
{
    Observer observer;
    RequestScheduler scheduler({1, 100});
    scheduler.submit(1, observer.job(0, 100ms));
    while (scheduler.counts().in_progress == 0)
        std::this_thread::sleep_for(1ms);
    scheduler.submit(1, observer.job(1, 1ms));
    EXPECT_EQ(scheduler.counts().waiting, 1U);
    scheduler.stop();
    scheduler.submit(1, observer.job(2, 1ms));
    wait_idle(scheduler);
    EXPECT_EQ(observer.finished, 1);
    EXPECT_EQ(observer.started, std::vector<int>{0});
}

} // namespace
} // namespace tts
