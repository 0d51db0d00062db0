#pragma once
// Counters of the requests of every front end for /api/status and /metrics: how many
// were answered and failed, and the time of the most recent ones. Safe from any thread.

#include "logging/recent_times.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace tts {

class RequestStats {
public:
    RequestStats();

    // One answered request; `failed` when its status was 400 or above.
    void record(double milliseconds, bool failed);

    struct Snapshot {
        std::uint64_t served = 0;
        std::uint64_t failed = 0;
        // Over the recent requests; 0 when there were none.
        double median_ms = 0.0;
        double p95_ms = 0.0;
        double uptime_seconds = 0.0;
    };
    Snapshot snapshot() const;

    // How many of the latest request times the percentiles are taken over.
    static constexpr std::size_t recent_requests = RecentTimes::kept;

private:
    const std::chrono::steady_clock::time_point started_;
    mutable std::mutex mutex_;
    std::uint64_t served_ = 0;
    std::uint64_t failed_ = 0;
    RecentTimes recent_;
};

} // namespace tts
