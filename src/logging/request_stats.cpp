/*
 * Counts requests and keeps their recent times under one mutex, and hands out a consistent copy of
 * them as a snapshot.
 */
#include "logging/request_stats.h"

namespace tts {

RequestStats::RequestStats() : started_(std::chrono::steady_clock::now()) {}

void RequestStats::record(double milliseconds, bool failed)
{
    const std::lock_guard lock(mutex_);
    // Failed requests are counted here too, so served includes failed.
    ++served_;
    if (failed)
        ++failed_;
    recent_.add(milliseconds);
}

RequestStats::Snapshot RequestStats::snapshot() const
{
    Snapshot snapshot;
    RecentTimes::Percentiles times;
    {
        // Counters and percentiles are read under one lock to describe the same set of requests;
        // started_ is const and needs none.
        const std::lock_guard lock(mutex_);
        snapshot.served = served_;
        snapshot.failed = failed_;
        times = recent_.percentiles();
    }
    snapshot.median_ms = times.median_ms;
    snapshot.p95_ms = times.p95_ms;
    snapshot.uptime_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    return snapshot;
}

} // namespace tts
