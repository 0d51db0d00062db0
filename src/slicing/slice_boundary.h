#pragma once
// How long work on a request shares the workers: the work calls slice_boundary() between
// bounded pieces (a slice), releases its worker while it waits on something outside the
// server (a Festival process), and parks while its client cannot take more. The calls
// reach the scheduler that runs the request on the calling thread; on any other thread
// (tests, benchmarks, tools) they do nothing.

#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace tts {

// Where a request stands in the order of service: the one that has had less work goes
// first, ties go to the earlier arrival.
struct ServiceOrder {
    std::chrono::nanoseconds work{0};
    std::uint64_t arrival = 0;
    auto operator<=>(const ServiceOrder&) const = default;
};

// Thrown at a slice boundary of a request whose client has left: the work unwinds,
// releasing what it holds, and answers nothing. Not a std::exception, so that the
// handlers that turn failures into error answers let it pass.
class RequestCancelled {};

// Work of a request running beside it on another thread (see start_helper).
class RequestHelper {
public:
    // Waits for the work to return, as join() does.
    virtual ~RequestHelper() = default;
    // Waits, holding no worker, until the work has returned.
    virtual void join() = 0;
};

// What runs a request; the scheduler sets it for the thread that runs one.
class SliceHost {
public:
    virtual ~SliceHost() = default;
    virtual void boundary() = 0;
    virtual void release_worker() = 0;
    // Never throws: called from destructors.
    virtual void take_worker() noexcept = 0;
    virtual void park() = 0;
    virtual void reserve_memory(std::size_t bytes) = 0;
    virtual bool cancelled() const = 0;
    virtual ServiceOrder order() const = 0;
    // See tts::start_helper; by default a plain thread.
    virtual std::unique_ptr<RequestHelper> start_helper(std::function<void()> work);
};

// The host of the calling thread's request, or null.
SliceHost* current_slice_host();
void set_current_slice_host(SliceHost* host);

// Ends a slice: when a request that has had less work is ready, it goes first and this
// returns once the calling request's turn comes again. Throws RequestCancelled when the
// request was cancelled.
void slice_boundary();

// Whether the calling thread's request was cancelled.
bool request_cancelled();

// How often a wait that cannot be woken by a cancellation looks at request_cancelled().
inline constexpr std::chrono::milliseconds cancel_check_interval{50};

// The calling thread's request's place in the order of service; on other threads the
// first place (such callers are served in the order they come).
ServiceOrder current_service_order();

// Gives up the worker until resume() is called on the request's handle (or the request
// is cancelled: then throws RequestCancelled). A resume() that came since the last park
// returns at once.
void park_request();

// Raises the calling request's memory estimate to `bytes` when that is more than it was
// admitted with (once its work shows what it will hold): it gives up its worker and its
// admission and waits, in arrival order among the requests waiting for admission, to be
// admitted again with the larger estimate. Throws RequestCancelled when the request is
// cancelled meanwhile.
void reserve_request_memory(std::size_t bytes);

// Runs `work` on a thread of its own beside the calling request, as part of it: the work
// takes a worker of its own when one is free, in the request's place in the order of
// service (its time on a worker counts as the request's work, so a request with helpers
// has no more than its share when the workers are contended), holds none while it waits
// outside, and sees the request's cancellation at its slice boundaries (RequestCancelled
// ends it). The request's admission covers it; it never parks. `work` must catch
// everything else it throws. On other threads, a plain thread. Throws std::system_error
// when no thread can be made.
std::unique_ptr<RequestHelper> start_helper(std::function<void()> work);

// Holds no worker while it lives: for a wait on something outside the server. Its end
// waits for the request's next turn.
class WorkerReleased {
public:
    WorkerReleased();
    ~WorkerReleased();
    WorkerReleased(const WorkerReleased&) = delete;
    WorkerReleased& operator=(const WorkerReleased&) = delete;

private:
    SliceHost* host_;
};

} // namespace tts
