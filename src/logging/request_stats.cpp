#include "logging/request_stats.h"

#include <algorithm>
#include <cmath>

namespace tts {
namespace {

// The value below which `fraction` of the sorted `values` lie (nearest rank).
double percentile(const std::vector<double>& sorted, double fraction)
{
    if (sorted.empty())
        return 0.0;
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

} // namespace

RequestStats::RequestStats() : started_(std::chrono::steady_clock::now()) { recent_ms_.reserve(recent_requests); }

void RequestStats::record(double milliseconds, bool failed)
{
    const std::lock_guard lock(mutex_);
    ++served_;
    if (failed)
        ++failed_;
    if (recent_ms_.size() < recent_requests)
        recent_ms_.push_back(milliseconds);
    else
        recent_ms_[next_] = milliseconds;
    next_ = (next_ + 1) % recent_requests;
}

RequestStats::Snapshot RequestStats::snapshot() const
{
    Snapshot snapshot;
    std::vector<double> sorted;
    {
        const std::lock_guard lock(mutex_);
        snapshot.served = served_;
        snapshot.failed = failed_;
        sorted = recent_ms_;
    }
    std::sort(sorted.begin(), sorted.end());
    snapshot.median_ms = percentile(sorted, 0.5);
    snapshot.p95_ms = percentile(sorted, 0.95);
    snapshot.uptime_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    return snapshot;
}

} // namespace tts
