#pragma once
// Timing helpers the benchmarks share: the wall time of a piece of work and the median of
// several runs.

#include <algorithm>
#include <chrono>
#include <vector>

namespace tts::bench {

template <class Work>
double time_milliseconds(Work&& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace tts::bench
