#pragma once
// The latest few hundred times of something (requests served, waits for a worker) and
// their median and 95th percentile, for /api/status and /metrics. Not synchronised: its
// owner guards it.

#include <cstddef>
#include <vector>

namespace tts {

class RecentTimes {
public:
    // How many of the latest times the percentiles are taken over.
    static constexpr std::size_t kept = 500;

    void add(double milliseconds);

    struct Percentiles {
        // 0 when there were none.
        double median_ms = 0.0;
        double p95_ms = 0.0;
    };
    Percentiles percentiles() const;

private:
    // A ring of the latest times; `next_` is where the next one goes.
    std::vector<double> times_;
    std::size_t next_ = 0;
};

} // namespace tts
