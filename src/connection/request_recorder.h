#pragma once
// Where a connection's requests are accounted for: every request that ends, answered or
// not (its client left), leaves one line in the log of "-v"; an answered one also counts
// in the statistics of /api/status and /metrics. Safe from any thread.

#include "logging/request_log.h"
#include "logging/request_stats.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tts {

// The outcome of a request whose client left before its answer.
inline constexpr std::string_view client_left_outcome = "client left";

class RequestRecorder {
public:
    // `front_end`: "line", "http" or "wyoming".
    RequestRecorder(RequestLog& log, RequestStats& stats, std::string_view front_end, std::uint64_t connection,
                    std::string peer);

    // `entry` with its connection, peer, front end and time since `start` filled in. A
    // request counts as failed when its outcome is not "ok", and not at all when its
    // client left (the scheduler counts it as cancelled).
    void record(RequestRecord entry, std::chrono::steady_clock::time_point start) const;

private:
    RequestLog& log_;
    RequestStats& stats_;
    const std::string_view front_end_;
    const std::uint64_t connection_;
    const std::string peer_;
};

} // namespace tts
