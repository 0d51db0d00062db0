/*
 * Keeps the latest times in a ring and works out percentiles on request from a sorted copy, so
 * that the ring's own order stays intact.
 */
#include "logging/recent_times.h"

#include <algorithm>
#include <cmath>

namespace tts {
namespace {

// The value below which `fraction` of the sorted `values` lie (nearest rank).
double percentile(const std::vector<double>& sorted, double fraction)
{
    if (sorted.empty())
        return 0.0;
    // Ranks count from 1: of 10 values the median is rank 5, index 4, and the 95th percentile is
    // rank 10, index 9.
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

} // namespace

void RecentTimes::add(double milliseconds)
{
    if (times_.size() < kept)
        times_.push_back(milliseconds);
    else
        times_[next_] = milliseconds;
    // Also advanced while the ring fills, so it is back at 0, the oldest time, when the first
    // overwrite comes.
    next_ = (next_ + 1) % kept;
}

RecentTimes::Percentiles RecentTimes::percentiles() const
{
    std::vector<double> sorted = times_;
    std::sort(sorted.begin(), sorted.end());
    return {percentile(sorted, 0.5), percentile(sorted, 0.95)};
}

} // namespace tts
