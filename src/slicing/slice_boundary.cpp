#include "slicing/slice_boundary.h"

namespace tts {
namespace {
thread_local SliceHost* current_host = nullptr;
}

SliceHost* current_slice_host() { return current_host; }

void set_current_slice_host(SliceHost* host) { current_host = host; }

void slice_boundary()
{
    if (current_host != nullptr)
        current_host->boundary();
}

bool request_cancelled() { return current_host != nullptr && current_host->cancelled(); }

ServiceOrder current_service_order() { return current_host != nullptr ? current_host->order() : ServiceOrder{}; }

void park_request()
{
    if (current_host != nullptr)
        current_host->park();
}

void reserve_request_memory(std::size_t bytes)
{
    if (current_host != nullptr)
        current_host->reserve_memory(bytes);
}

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
