#include "scheduling/request_scheduler.h"

#include "slicing/slice_boundary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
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

// The order in which the slices of several sliced jobs ran, as "<job><slice>".
struct SliceLog {
    std::mutex mutex;
    std::vector<std::string> entries;
    std::atomic<int> slices{0};

    void add(const std::string& entry)
    {
        const std::lock_guard lock(mutex);
        entries.push_back(entry);
        ++slices;
    }
    std::vector<std::string> taken()
    {
        const std::lock_guard lock(mutex);
        return entries;
    }
    // Index of `entry`, or the size when absent.
    std::size_t position(const std::string& entry)
    {
        const std::lock_guard lock(mutex);
        return static_cast<std::size_t>(std::find(entries.begin(), entries.end(), entry) - entries.begin());
    }

    // A job of `count` slices of `length` each; its slice numbers live on its own stack,
    // so they come out in order only when a yielded job resumes where it left off.
    std::function<void()> job(char name, int count, std::chrono::milliseconds length)
    {
        return [this, name, count, length] {
            for (int slice = 0; slice < count; ++slice) {
                std::this_thread::sleep_for(length);
                add(std::string(1, name) + std::to_string(slice));
                slice_boundary();
            }
        };
    }
};

void wait_for(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!condition() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(condition());
}

TEST(RequestScheduler, LeastWorkGoesFirstTiesByArrivalAndYieldedJobsResumeWhereTheyLeftOff)
{
    SliceLog log;
    RequestScheduler scheduler({1, 1000});
    scheduler.submit(1, log.job('a', 8, 30ms));
    wait_for([&] { return log.slices >= 3; });
    // 'a' has had at least 90 ms of work; 'b' and 'c' have had none and need 60 ms each.
    const std::size_t logged_before = log.taken().size();
    scheduler.submit(1, log.job('b', 2, 30ms));
    scheduler.submit(1, log.job('c', 2, 30ms));
    wait_idle(scheduler);
    const std::vector<std::string> entries = log.taken();
    ASSERT_EQ(entries.size(), 12U);
    // The slice of 'a' in progress when they came may end first; the next one waits.
    std::size_t a_next = entries.size();
    int a_seen = 0;
    for (std::size_t k = logged_before; k < entries.size(); ++k)
        if (entries[k][0] == 'a' && ++a_seen == 2) {
            a_next = k;
            break;
        }
    EXPECT_LT(log.position("b0"), log.position("c0")) << "equal work: the earlier arrival first";
    for (const char* entry : {"b0", "b1", "c0", "c1"})
        EXPECT_LT(log.position(entry), a_next) << entry << " before the long job's next slices";
    // Every job's slices in order: each resumed where it yielded.
    for (const char name : {'a', 'b', 'c'}) {
        int expected = 0;
        for (const std::string& entry : entries) {
            if (entry[0] == name) {
                EXPECT_EQ(entry, std::string(1, name) + std::to_string(expected++));
            }
        }
    }
}

TEST(RequestScheduler, CancellingDropsQueuedSlicesAndTheSliceInProgressEmitsNothing)
{
    RequestScheduler scheduler({1, 1000});
    std::atomic<bool> release{false};
    std::atomic<int> emitted{0};
    std::atomic<int> slices_after_cancel{0};
    std::atomic<bool> second_ran{false};
    std::atomic<bool> unwound{false};
    struct Unwinding {
        std::atomic<bool>& flag;
        ~Unwinding() { flag = true; }
    };
    const RequestScheduler::Handle running = scheduler.submit(1, [&] {
        const Unwinding unwinding{unwound};
        while (!release)
            std::this_thread::sleep_for(1ms);
        // The slice in progress ends; the answer is only emitted past the boundary.
        slice_boundary();
        ++emitted;
        for (int k = 0; k < 5; ++k) {
            slice_boundary();
            ++slices_after_cancel;
        }
    });
    wait_for([&] { return scheduler.counts().in_progress == 1; });
    const RequestScheduler::Handle queued = scheduler.submit(1, [&] { second_ran = true; });
    EXPECT_EQ(scheduler.counts().waiting, 1U);
    queued.cancel();
    running.cancel();
    release = true;
    wait_idle(scheduler);
    EXPECT_EQ(emitted, 0);
    EXPECT_EQ(slices_after_cancel, 0);
    EXPECT_TRUE(unwound) << "the job's stack unwinds, releasing what it holds";
    EXPECT_FALSE(second_ran);
    const RequestScheduler::Counts counts = scheduler.counts();
    EXPECT_EQ(counts.cancelled, 2U);
    EXPECT_EQ(counts.memory_in_use, 0U);
    // Cancelling an ended request does nothing.
    running.cancel();
    EXPECT_EQ(scheduler.counts().cancelled, 2U);
}

TEST(RequestScheduler, AParkedRequestHoldsNoWorkerButKeepsItsMemory)
{
    RequestScheduler scheduler({1, 100});
    std::atomic<int> stage{0};
    const RequestScheduler::Handle parked = scheduler.submit(60, [&] {
        stage = 1;
        park_request();
        stage = 2;
    });
    wait_for([&] { return scheduler.counts().parked == 1; });
    std::atomic<bool> small_ran{false};
    std::atomic<bool> big_ran{false};
    scheduler.submit(30, [&] { small_ran = true; });
    wait_for([&] { return small_ran.load(); });
    // 60 + 60 is over the budget: the parked request's memory is still held.
    scheduler.submit(60, [&] { big_ran = stage == 2; });
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(scheduler.counts().waiting, 1U);
    EXPECT_EQ(stage, 1);
    parked.resume();
    wait_idle(scheduler);
    EXPECT_EQ(stage, 2);
    EXPECT_TRUE(big_ran);

    // A resume that comes before the park lets the park return at once; cancelling a
    // parked request ends it.
    std::atomic<bool> go{false};
    std::atomic<bool> past_park{false};
    const RequestScheduler::Handle early = scheduler.submit(1, [&] {
        while (!go)
            std::this_thread::sleep_for(1ms);
        park_request();
        past_park = true;
        park_request();
        ADD_FAILURE() << "a cancelled park must not return";
    });
    early.resume();
    go = true;
    wait_for([&] { return past_park && scheduler.counts().parked == 1; });
    early.cancel();
    wait_idle(scheduler);
    EXPECT_EQ(scheduler.counts().parked, 0U);
}

TEST(RequestScheduler, ACancelledRequestIsInProgressUntilItHasUnwound)
{
    // Cancelled while parked, and while waiting outside without a worker (as on a Festival
    // process): it ends without a worker, and until its stack has unwound (where it gives
    // back what it holds) it is in progress and not yet counted cancelled.
    enum class Where { parked, outside };
    for (const Where where : {Where::parked, Where::outside}) {
        SCOPED_TRACE(where == Where::parked ? "parked" : "outside");
        RequestScheduler scheduler({1, 100});
        std::atomic<bool> waiting{false};
        std::atomic<bool> unwinding{false};
        std::atomic<bool> let_go{false};
        struct HeldUntilLetGo {
            std::atomic<bool>& unwinding;
            std::atomic<bool>& let_go;
            ~HeldUntilLetGo()
            {
                unwinding = true;
                while (!let_go)
                    std::this_thread::sleep_for(1ms);
            }
        };
        const RequestScheduler::Handle request = scheduler.submit(1, [&] {
            const HeldUntilLetGo held{unwinding, let_go};
            if (where == Where::parked) {
                park_request();
            } else {
                const WorkerReleased outside;
                waiting = true;
                while (!request_cancelled())
                    std::this_thread::sleep_for(1ms);
            }
            slice_boundary();
        });
        wait_for([&] { return where == Where::parked ? scheduler.counts().parked == 1 : waiting.load(); });
        request.cancel();
        wait_for([&] { return unwinding.load(); });
        RequestScheduler::Counts counts = scheduler.counts();
        EXPECT_EQ(counts.in_progress, 1U);
        EXPECT_EQ(counts.parked, 0U);
        EXPECT_EQ(counts.cancelled, 0U);
        let_go = true;
        wait_idle(scheduler);
        counts = scheduler.counts();
        EXPECT_EQ(counts.in_progress, 0U);
        EXPECT_EQ(counts.cancelled, 1U);
    }
}

TEST(RequestScheduler, ThreadsBeyondTheWorkersEndOnceIdle)
{
    constexpr std::size_t workers = 2;
    constexpr int requests = 10;
    SchedulerLimits limits{workers, 1000};
    limits.carrier_idle_limit = 50ms;
    RequestScheduler scheduler(limits);
    // Each request waits outside its worker until all have started, so each has a thread.
    std::atomic<int> started{0};
    for (int k = 0; k < requests; ++k)
        scheduler.submit(1, [&started] {
            const WorkerReleased outside;
            ++started;
            while (started < requests)
                std::this_thread::sleep_for(1ms);
        });
    wait_idle(scheduler);
    EXPECT_EQ(started, requests);
    EXPECT_GE(scheduler.counts().threads, static_cast<std::size_t>(requests));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (scheduler.counts().threads > workers && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(scheduler.counts().threads, workers);
    // The threads kept serve the next requests.
    Observer observer;
    for (int k = 0; k < 4; ++k)
        scheduler.submit(1, observer.job(k, 1ms));
    wait_idle(scheduler);
    EXPECT_EQ(observer.finished, 4);
}

// A helper takes a worker of its own beside its request (one worker: the request's join
// gives it up), stands in the request's place in the order, and its time is the request's work.
TEST(RequestScheduler, AHelperWorksBesideItsRequestAndItsTimeCountsAsTheRequests)
{
    for (const std::size_t workers : {1, 2}) {
        SCOPED_TRACE(workers);
        RequestScheduler scheduler({workers, 1000});
        std::atomic<bool> request_working{false};
        std::atomic<bool> helper_working{false};
        std::atomic<bool> side_by_side{false};
        ServiceOrder before;
        ServiceOrder helpers_order;
        ServiceOrder after;
        std::atomic<std::size_t> in_progress_seen{0};
        // Waits, holding the worker, until `flag` is set; whether it was.
        const auto awaited = [](const std::atomic<bool>& flag) {
            const auto deadline = std::chrono::steady_clock::now() + 5s;
            while (!flag && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
            return flag.load();
        };
        scheduler.submit(1, [&] {
            before = current_service_order();
            const std::unique_ptr<RequestHelper> helper = start_helper([&] {
                helpers_order = current_service_order();
                helper_working = true;
                side_by_side = workers == 2 && awaited(request_working);
                std::this_thread::sleep_for(60ms);
                in_progress_seen = scheduler.counts().in_progress;
            });
            if (workers == 2) {
                request_working = true;
                awaited(helper_working);
            }
            helper->join();
            after = current_service_order();
        });
        wait_idle(scheduler);
        EXPECT_EQ(side_by_side.load(), workers == 2);
        EXPECT_EQ(in_progress_seen, 1U) << "a helper is no request of its own";
        EXPECT_EQ(helpers_order.arrival, before.arrival);
        EXPECT_GE(helpers_order.work, before.work);
        EXPECT_GE(after.work - before.work, std::chrono::nanoseconds(60ms));
    }
}

// A request that has worked long has a helper: a new request runs all its slices before
// the helper's next one, as it would before its request's.
TEST(RequestScheduler, AHelperWaitsBehindRequestsThatHadLessWorkThanItsRequest)
{
    SliceLog log;
    RequestScheduler scheduler({1, 1000});
    scheduler.submit(1, [&] {
        std::this_thread::sleep_for(150ms);
        slice_boundary();
        start_helper(log.job('h', 5, 20ms))->join();
    });
    wait_for([&] { return log.slices >= 1; });
    scheduler.submit(1, log.job('b', 3, 20ms));
    wait_idle(scheduler);
    ASSERT_EQ(log.taken().size(), 8U);
    EXPECT_LT(log.position("b2"), log.position("h2"));
}

TEST(RequestScheduler, CancellingARequestEndsItsHelpers)
{
    RequestScheduler scheduler({1, 1000});
    std::atomic<int> helpers_started{0};
    std::atomic<int> helpers_unwound{0};
    std::atomic<bool> joined{false};
    struct Unwinding {
        std::atomic<int>& count;
        ~Unwinding() { ++count; }
    };
    const auto endless = [&] {
        ++helpers_started;
        const Unwinding unwinding{helpers_unwound};
        for (;;) {
            std::this_thread::sleep_for(1ms);
            slice_boundary();
        }
    };
    const RequestScheduler::Handle request = scheduler.submit(1, [&] {
        // One worker: the helpers take turns with it; one may still wait for its first.
        const std::unique_ptr<RequestHelper> first = start_helper(endless);
        const std::unique_ptr<RequestHelper> second = start_helper(endless);
        first->join();
        second->join();
        joined = true;
    });
    wait_for([&] { return helpers_started >= 1; });
    request.cancel();
    wait_idle(scheduler);
    EXPECT_TRUE(joined);
    EXPECT_EQ(helpers_unwound, helpers_started);
    // Helpers that were waiting for a worker when the request was cancelled ended too, and
    // nothing is left counted as in progress (nor below nothing).
    const RequestScheduler::Counts counts = scheduler.counts();
    EXPECT_EQ(counts.cancelled, 1U);
    EXPECT_EQ(counts.in_progress, 0U);
    EXPECT_EQ(counts.waiting, 0U);
}

// A request that finds it will hold more than it was admitted with waits for the memory,
// holding none of it meanwhile; cancelled while it waits, it ends without going on.
TEST(RequestScheduler, ARequestThatReservesMoreMemoryWaitsUntilItFits)
{
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel);
        RequestScheduler scheduler({2, 100});
        std::atomic<bool> release{false};
        std::atomic<bool> first_done{false};
        std::atomic<int> went_on{0};
        std::atomic<bool> went_on_beside_first{false};
        scheduler.submit(60, [&] {
            const WorkerReleased outside;
            while (!release)
                std::this_thread::sleep_for(1ms);
            first_done = true;
        });
        const RequestScheduler::Handle growing = scheduler.submit(30, [&] {
            reserve_request_memory(80);
            ++went_on;
            went_on_beside_first = !first_done;
        });
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (scheduler.counts().waiting != 1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        EXPECT_EQ(scheduler.counts().waiting, 1U);
        EXPECT_EQ(scheduler.counts().memory_in_use, 60U);
        if (cancel)
            growing.cancel();
        release = true;
        wait_idle(scheduler);
        EXPECT_EQ(went_on, cancel ? 0 : 1);
        EXPECT_FALSE(went_on_beside_first);
        EXPECT_EQ(scheduler.counts().memory_in_use, 0U);
    }
}

} // namespace
} // namespace tts
