#include "scheduling/request_scheduler.h"

#include "logging/recent_times.h"
#include "platform/memory_trim.h"
#include "slicing/slice_boundary.h"


#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tts {

using Clock = std::chrono::steady_clock;

struct RequestScheduler::Request final : SliceHost {
    enum class State {
        queued,    // not admitted
        ready,     // admitted, waiting for a worker
        running,   // holding a worker
        outside,   // waiting on something outside the server, without a worker
        parked,    // waiting for resume(), without a worker
        readmitting, // gave back its admission to be admitted again with a larger cost
        unwinding, // cancelled: ending without a worker
        finished,
    };

    Request(Core& core, std::uint64_t arrival, std::size_t cost, std::function<void()> job, Request* parent = nullptr)
        : core(core), arrival(arrival), parent(parent), job(std::move(job)), cost(cost)
    {
    }

    void boundary() override;
    void release_worker() override;
    void take_worker() noexcept override;
    void park() override;
    void reserve_memory(std::size_t bytes) override;
    bool cancelled() const override { return group().cancel_requested.load(); }
    ServiceOrder order() const override;
    std::unique_ptr<RequestHelper> start_helper(std::function<void()> work) override;
    // The same, with the core's mutex already held.
    ServiceOrder order_locked() const;

    // The request whose work a helper's counts: itself when it is no helper.
    Request& group() { return parent != nullptr ? *parent : *this; }
    const Request& group() const { return parent != nullptr ? *parent : *this; }

    // Waits until the request holds a worker again, or is unwinding (then throws
    // RequestCancelled when `throw_when_cancelled`).
    void wait_turn(std::unique_lock<std::mutex>& lock, bool throw_when_cancelled);
    // The end of a slice: its time is added to the request's work.
    void end_slice(Clock::time_point now);

    Core& core;
    // Unique among the core's requests and helpers; a helper's place in the order of
    // service is its request's, ties going to the request.
    const std::uint64_t arrival;
    // The request a helper works for, null for a request.
    Request* const parent;
    std::function<void()> job;
    std::atomic<bool> cancel_requested{false};
    // The rest is guarded by the core's mutex.
    State state = State::queued;
    std::size_t cost;
    // Its cost counts in the memory in use.
    bool holds_memory = false;
    // With the work of its helpers.
    Clock::duration work{0};
    Clock::duration waited{0};
    Clock::time_point slice_start;
    Clock::time_point ready_since;
    bool resume_pending = false;
    // It has held a worker.
    bool started = false;
    std::condition_variable turn;
    // Of a request: its helpers, until they are joined.
    std::vector<std::shared_ptr<Request>> helpers;
};

namespace {


struct LeastWorkFirst {
    template <class R>
    bool operator()(const R* a, const R* b) const
    {
        const ServiceOrder first = a->order_locked();
        const ServiceOrder second = b->order_locked();
        if (first != second)
            return first < second;
        return a->arrival < b->arrival;
    }
};

} // namespace

struct RequestScheduler::Core {
    explicit Core(const SchedulerLimits& limits)
        : limits{std::max<std::size_t>(limits.workers, 1), limits.memory_budget,
                 std::max(limits.max_admitted, std::max<std::size_t>(limits.workers, 1)), limits.carrier_idle_limit}
    {
    }

    bool head_fits() const
    {
        const Request& head = *admission.front();
        // One admitted again has its thread already.
        const bool has_thread = head.state == Request::State::readmitting;
        return (has_thread || live.size() < limits.max_admitted) &&
               (memory_in_use == 0 || memory_in_use + head.cost <= limits.memory_budget);
    }

    void make_ready(Request& request, Clock::time_point now)
    {
        request.state = Request::State::ready;
        request.ready_since = now;
        ready.insert(&request);
    }

    // `request` ends without a worker (cancelled, or the scheduler stopping): its thread
    // is woken to unwind.
    void unwind(Request& request)
    {
        request.state = Request::State::unwinding;
        ++unwinding;
        request.turn.notify_one();
    }

    // Admits what fits, then hands free workers to the ready requests with the least work.
    void dispatch()
    {
        const Clock::time_point now = Clock::now();
        while (!stopping && !admission.empty() && head_fits()) {
            std::shared_ptr<Request> request = admission.front();
            if (request->state == Request::State::readmitting) {
                admission.pop_front();
                memory_in_use += request->cost;
                request->holds_memory = true;
                make_ready(*request, now);
                continue;
            }
            try {
                start_on_carrier(request);
            } catch (const std::system_error&) {
                // Out of threads: tried again when an admitted request ends.
                break;
            }
            admission.pop_front();
            memory_in_use += request->cost;
            request->holds_memory = true;
            live.emplace(request->arrival, request);
            make_ready(*request, now);
        }
        while (running < limits.workers && !ready.empty()) {
            Request& request = **ready.begin();
            ready.erase(ready.begin());
            request.state = Request::State::running;
            request.started = true;
            request.waited += now - request.ready_since;
            request.slice_start = now;
            ++running;
            request.turn.notify_one();
        }
    }

    // Hands `request` to an idle carrier, or to a new one when none is idle. Throws
    // std::system_error when no thread can be made.
    void start_on_carrier(const std::shared_ptr<Request>& request)
    {
        if (to_start.size() >= idle_carriers) {
            carriers.emplace_back([this] { carry(); });
            ++carrier_count;
        }
        to_start.push_back(request);
        carrier_wake.notify_one();
    }

    // A thread that runs admitted requests one after another; kept for the next one,
    // so that threads (and their stacks and allocator arenas) are reused. One idle for
    // carrier_idle_limit ends while there are more than workers: a burst of requests that
    // each had a thread leaves only as many threads as can work at once.
    void carry()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            ++idle_carriers;
            const bool woken = carrier_wake.wait_for(lock, limits.carrier_idle_limit,
                                                     [this] { return closing || !to_start.empty(); });
            --idle_carriers;
            if (closing)
                return;
            if (!woken) {
                if (carrier_count > limits.workers) {
                    retire_carrier();
                    return;
                }
                continue;
            }
            const std::shared_ptr<Request> request = std::move(to_start.front());
            to_start.pop_front();
            lock.unlock();
            run(request);
            lock.lock();
        }
    }

    void run(const std::shared_ptr<Request>& request)
    {
        set_current_slice_host(request.get());
        bool started = false;
        {
            std::unique_lock lock(mutex);
            request->wait_turn(lock, false);
            started = request->state == Request::State::running;
        }
        if (started) {
            try {
                request->job();
            } catch (...) {
                // RequestCancelled; a job throws nothing else.
            }
        }
        request->job = nullptr;
        set_current_slice_host(nullptr);
        std::unique_lock lock(mutex);
        if (request->state == Request::State::running) {
            request->end_slice(Clock::now());
            --running;
        } else if (request->state == Request::State::unwinding) {
            --unwinding;
        }
        if (request->parent != nullptr) {
            // A helper: its request's admission, record and memory are its request's.
            request->state = Request::State::finished;
            dispatch();
            changed.notify_all();
            return;
        }
        const Clock::duration work = request->work;
        if (request->cancelled())
            ++cancelled;
        request->state = Request::State::finished;
        if (request->holds_memory)
            memory_in_use -= request->cost;
        recent_waits.add(std::chrono::duration<double, std::milli>(request->waited).count());
        live.erase(request->arrival);
        dispatch();
        changed.notify_all();
        lock.unlock();
        // Outside the lock and the worker, which have gone on to other requests.
        trim_memory_after(work);
    }


    // The calling carrier leaves: its thread is joined by the next submit or at the end.
    void retire_carrier()
    {
        const auto self = std::find_if(carriers.begin(), carriers.end(), [](const std::thread& thread) {
            return thread.get_id() == std::this_thread::get_id();
        });
        retired.splice(retired.end(), carriers, self);
        --carrier_count;
    }

    // The threads of carriers that have left; joining them waits at most for their return.
    std::list<std::thread> take_retired()
    {
        const std::lock_guard lock(mutex);
        return std::exchange(retired, {});
    }

    // Ends the carriers once no request is admitted.
    void join_carriers()
    {
        std::list<std::thread> threads;
        {
            const std::lock_guard lock(mutex);
            closing = true;
            threads.swap(carriers);
            threads.splice(threads.end(), retired);
        }
        carrier_wake.notify_all();
        for (std::thread& thread : threads)
            thread.join();
    }

    const SchedulerLimits limits;
    mutable std::mutex mutex;
    // Notified whenever a request ends.
    std::condition_variable changed;
    std::deque<std::shared_ptr<Request>> admission;
    std::set<Request*, LeastWorkFirst> ready;
    // Admitted requests by arrival.
    std::map<std::uint64_t, std::shared_ptr<Request>> live;
    // Admitted requests not yet taken by a carrier.
    std::deque<std::shared_ptr<Request>> to_start;
    std::condition_variable carrier_wake;
    std::list<std::thread> carriers;
    std::list<std::thread> retired;
    std::size_t carrier_count = 0;
    std::size_t idle_carriers = 0;
    bool closing = false;
    std::uint64_t arrivals = 0;
    std::size_t running = 0;
    std::size_t outside = 0;
    std::size_t parked = 0;
    // Cancelled and ending without a worker: still in progress until their stacks have
    // unwound (a Festival process they hold goes back only then).
    std::size_t unwinding = 0;
    std::size_t memory_in_use = 0;
    std::uint64_t slices_run = 0;
    std::uint64_t cancelled = 0;
    RecentTimes recent_waits;
    bool stopping = false;
};

void RequestScheduler::Request::wait_turn(std::unique_lock<std::mutex>& lock, bool throw_when_cancelled)
{
    turn.wait(lock, [this] { return state == State::running || state == State::unwinding; });
    if (state == State::unwinding && throw_when_cancelled)
        throw RequestCancelled();
}

ServiceOrder RequestScheduler::Request::order() const
{
    const std::lock_guard lock(core.mutex);
    return order_locked();
}

ServiceOrder RequestScheduler::Request::order_locked() const
{
    const Request& owner = group();
    return {std::chrono::duration_cast<std::chrono::nanoseconds>(owner.work), owner.arrival};
}

void RequestScheduler::Request::end_slice(Clock::time_point now)
{
    // The waiting members of the group are placed by its work: out of the ready set while
    // it changes.
    Request& owner = group();
    std::vector<Request*> waiting;
    const auto take_out = [&](Request& member) {
        if (member.state == State::ready && core.ready.erase(&member) > 0)
            waiting.push_back(&member);
    };
    take_out(owner);
    for (const std::shared_ptr<Request>& helper : owner.helpers)
        take_out(*helper);
    owner.work += now - slice_start;
    for (Request* member : waiting)
        core.ready.insert(member);
    ++core.slices_run;
}

void RequestScheduler::Request::boundary()
{
    std::unique_lock lock(core.mutex);
    if (state != State::running)
        throw RequestCancelled();
    const Clock::time_point now = Clock::now();
    end_slice(now);
    slice_start = now;
    if (cancelled())
        throw RequestCancelled();
    if (core.ready.empty() || !LeastWorkFirst()(*core.ready.begin(), this))
        return;
    --core.running;
    core.make_ready(*this, now);
    core.dispatch();
    wait_turn(lock, true);
}

void RequestScheduler::Request::release_worker()
{
    const std::lock_guard lock(core.mutex);
    if (state != State::running)
        return;
    end_slice(Clock::now());
    state = State::outside;
    --core.running;
    ++core.outside;
    core.dispatch();
}

void RequestScheduler::Request::take_worker() noexcept
{
    std::unique_lock lock(core.mutex);
    if (state != State::outside)
        return;
    --core.outside;
    if (cancelled()) {
        core.unwind(*this);
        return;
    }
    core.make_ready(*this, Clock::now());
    core.dispatch();
    wait_turn(lock, false);
}

void RequestScheduler::Request::park()
{
    std::unique_lock lock(core.mutex);
    if (state != State::running || cancelled())
        throw RequestCancelled();
    const Clock::time_point now = Clock::now();
    end_slice(now);
    slice_start = now;
    if (resume_pending) {
        resume_pending = false;
        return;
    }
    state = State::parked;
    --core.running;
    ++core.parked;
    core.dispatch();
    wait_turn(lock, true);
}

void RequestScheduler::Request::reserve_memory(std::size_t bytes)
{
    std::unique_lock lock(core.mutex);
    // A helper's memory is its request's.
    if (bytes <= cost || parent != nullptr)
        return;
    if (state != State::running || cancelled())
        throw RequestCancelled();
    end_slice(Clock::now());
    --core.running;
    core.memory_in_use -= cost;
    holds_memory = false;
    cost = bytes;
    state = State::readmitting;
    const auto later = std::find_if(core.admission.begin(), core.admission.end(),
                                    [this](const auto& waiting) { return waiting->arrival > arrival; });
    core.admission.insert(later, core.live.at(arrival));
    core.dispatch();
    wait_turn(lock, true);
}

// A helper of a request, as its request holds it.
struct RequestScheduler::Helper final : RequestHelper {
    Helper(Core& core, std::shared_ptr<Request> helper) : core(core), helper(std::move(helper)) {}
    ~Helper() override { Helper::join(); }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    void join() override
    {
        if (!helper)
            return;
        {
            const WorkerReleased outside;
            std::unique_lock lock(core.mutex);
            core.changed.wait(lock, [this] { return helper->state == Request::State::finished; });
            std::erase(helper->parent->helpers, helper);
        }
        helper.reset();
    }

    Core& core;
    std::shared_ptr<Request> helper;
};

std::unique_ptr<RequestHelper> RequestScheduler::Request::start_helper(std::function<void()> work)
{
    const std::lock_guard lock(core.mutex);
    Request& owner = group();
    auto helper = std::make_shared<Request>(core, core.arrivals++, 0, std::move(work), &owner);
    core.start_on_carrier(helper);
    owner.helpers.push_back(helper);
    core.make_ready(*helper, Clock::now());
    core.dispatch();
    return std::make_unique<Helper>(core, std::move(helper));
}

RequestScheduler::Handle::Handle(std::weak_ptr<Core> core, std::shared_ptr<Request> request)
    : core_(std::move(core)), request_(std::move(request))
{
}

void RequestScheduler::Handle::cancel() const
{
    const std::shared_ptr<Core> core = core_.lock();
    if (!core || !request_)
        return;
    Request& request = *request_;
    request.cancel_requested = true;
    std::function<void()> dropped;
    {
        const std::lock_guard lock(core->mutex);
        // Helpers waiting for a worker end without it.
        for (const std::shared_ptr<Request>& helper : request.helpers) {
            if (helper->state == Request::State::ready) {
                core->ready.erase(helper.get());
                core->unwind(*helper);
            }
        }
        switch (request.state) {
        case Request::State::queued: {
            const auto position = std::find(core->admission.begin(), core->admission.end(), request_);
            if (position != core->admission.end())
                core->admission.erase(position);
            request.state = Request::State::finished;
            ++core->cancelled;
            dropped.swap(request.job);
            core->changed.notify_all();
            break;
        }
        case Request::State::ready:
            core->ready.erase(&request);
            core->unwind(request);
            break;
        case Request::State::parked:
            --core->parked;
            core->unwind(request);
            break;
        case Request::State::readmitting:
            core->admission.erase(std::find(core->admission.begin(), core->admission.end(), request_));
            core->unwind(request);
            break;
        default:
            // Running or outside: it sees the flag at its next boundary.
            break;
        }
    }
}

void RequestScheduler::Handle::resume() const
{
    const std::shared_ptr<Core> core = core_.lock();
    if (!core || !request_)
        return;
    const std::lock_guard lock(core->mutex);
    Request& request = *request_;
    if (request.state != Request::State::parked) {
        request.resume_pending = true;
        return;
    }
    --core->parked;
    core->make_ready(request, Clock::now());
    core->dispatch();
}

RequestScheduler::RequestScheduler(const SchedulerLimits& limits) : core_(std::make_shared<Core>(limits)) {}

RequestScheduler::~RequestScheduler()
{
    stop();
    std::vector<Handle> admitted;
    {
        const std::lock_guard lock(core_->mutex);
        for (const auto& [arrival, request] : core_->live)
            admitted.push_back(Handle(core_, request));
    }
    for (const Handle& handle : admitted)
        handle.cancel();
    {
        std::unique_lock lock(core_->mutex);
        core_->changed.wait(lock, [this] { return core_->live.empty(); });
    }
    core_->join_carriers();
}

RequestScheduler::Handle RequestScheduler::submit(std::size_t cost, std::function<void()> job)
{
    std::shared_ptr<Request> request;
    {
        const std::lock_guard lock(core_->mutex);
        if (core_->stopping)
            return {};
        request = std::make_shared<Request>(*core_, core_->arrivals++, cost, std::move(job));
        core_->admission.push_back(request);
        core_->dispatch();
    }
    for (std::thread& thread : core_->take_retired())
        thread.join();
    return Handle(core_, std::move(request));
}

void RequestScheduler::stop()
{
    std::vector<std::function<void()>> dropped;
    {
        const std::lock_guard lock(core_->mutex);
        core_->stopping = true;
        for (const auto& request : core_->admission) {
            if (request->state == Request::State::readmitting) {
                // It has started: it ends without its worker, as a cancelled one does.
                core_->unwind(*request);
                continue;
            }
            request->state = Request::State::finished;
            dropped.push_back(std::move(request->job));
        }
        core_->admission.clear();
        // Admitted requests that never had a worker end without running.
        for (const auto& [arrival, request] : core_->live) {
            if (request->state == Request::State::ready && !request->started) {
                core_->ready.erase(request.get());
                core_->unwind(*request);
            }
        }
        core_->changed.notify_all();
    }
}

bool RequestScheduler::wait_idle_until(Clock::time_point deadline)
{
    std::unique_lock lock(core_->mutex);
    return core_->changed.wait_until(lock, deadline,
                                     [this] { return core_->live.empty() && core_->admission.empty(); });
}

RequestScheduler::Counts RequestScheduler::counts() const
{
    const std::lock_guard lock(core_->mutex);
    Counts counts;
    counts.in_progress = core_->running + core_->outside + core_->unwinding;
    counts.waiting = core_->admission.size() + core_->ready.size();
    counts.parked = core_->parked;
    // Requests, not their helpers.
    for (const auto& [arrival, request] : core_->live) {
        for (const std::shared_ptr<Request>& helper : request->helpers) {
            if (helper->state == Request::State::running || helper->state == Request::State::outside ||
                helper->state == Request::State::unwinding)
                --counts.in_progress;
            else if (helper->state == Request::State::ready)
                --counts.waiting;
        }
    }
    counts.threads = core_->carrier_count;
    counts.memory_in_use = core_->memory_in_use;
    counts.slices_run = core_->slices_run;
    counts.cancelled = core_->cancelled;
    const RecentTimes::Percentiles waits = core_->recent_waits.percentiles();
    counts.wait_median_ms = waits.median_ms;
    counts.wait_p95_ms = waits.p95_ms;
    return counts;
}

} // namespace tts
