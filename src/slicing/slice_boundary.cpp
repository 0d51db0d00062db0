/*
 * Forwards the slicing calls to the SliceHost set for the calling thread through a thread-local
 * pointer. Without a host the calls return at once with neutral answers, and helpers become plain
 * threads.
 */
#include "slicing/slice_boundary.h"

#include <thread>

namespace tts {
namespace {

thread_local SliceHost* current_host = nullptr;

// A helper of work that runs outside the scheduler (tests, tools).
class ThreadHelper final : public RequestHelper {
public:
    explicit ThreadHelper(std::function<void()> work) : thread_(std::move(work)) {}

    void join() override
    {
        // A second join() on a std::jthread would throw, so repeated calls are let through as
        // no-ops.
        if (thread_.joinable())
            thread_.join();
    }

private:
    // Joined when the helper goes, if join() was not called.
    std::jthread thread_;
};

} // namespace

SliceHost* current_slice_host() { return current_host; }

void set_current_slice_host(SliceHost* host) { current_host = host; }

void slice_boundary()
{
    if (current_host != nullptr)
        current_host->boundary();
}

bool request_cancelled() { return current_host != nullptr && current_host->cancelled(); }

// Without a host the order is zero work and arrival 0, which no other order precedes.
ServiceOrder current_service_order() { return current_host != nullptr ? current_host->order() : ServiceOrder{}; }

void park_request()
{
    if (current_host != nullptr)
        current_host->park();
}

std::unique_ptr<RequestHelper> SliceHost::start_helper(std::function<void()> work)
{
    return std::make_unique<ThreadHelper>(std::move(work));
}

// A plain helper thread starts with its own null host, so slice boundaries inside `work` do
// nothing there.
std::unique_ptr<RequestHelper> start_helper(std::function<void()> work)
{
    if (current_host != nullptr)
        return current_host->start_helper(std::move(work));
    return std::make_unique<ThreadHelper>(std::move(work));
}

void reserve_request_memory(std::size_t bytes)
{
    if (current_host != nullptr)
        current_host->reserve_memory(bytes);
}

// The host is remembered, so the destructor takes the worker back from the same one that released
// it.
WorkerReleased::WorkerReleased() : host_(current_host)
{
    if (host_ != nullptr)
        host_->release_worker();
}

WorkerReleased::~WorkerReleased()
{
    if (host_ != nullptr)
        host_->take_worker();
}

} // namespace tts
