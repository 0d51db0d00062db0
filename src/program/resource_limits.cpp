/*
 * Turns what the operating system and the standard library report about the machine into start-up
 * defaults, with a fixed fallback where a query gives nothing usable.
 */
#include "program/resource_limits.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace tts {
namespace {

constexpr std::size_t min_workers = 2;
constexpr std::size_t min_memory_budget = std::size_t{256} << 20;
// The server's ends of its three pipes and the process descriptor.
constexpr std::size_t descriptors_per_festival_process = 4;
constexpr std::size_t reserved_descriptors = 32;

} // namespace

std::size_t raise_descriptor_limit()
{
    rlimit limit{};
    // On failure the 0 returned makes default_max_connections, if given it, settle on a single
    // connection.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        // The local copy changes only once the system accepts the new limit, so a refusal still
        // reports the old one.
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return static_cast<std::size_t>(limit.rlim_cur);
}

// hardware_concurrency may return 0 when the count is unknown, and the minimum covers that.
std::size_t default_workers() { return std::max<std::size_t>(min_workers, 2 * std::thread::hardware_concurrency()); }

std::size_t default_memory_budget()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0)
        return min_memory_budget;
    return std::max(min_memory_budget, static_cast<std::size_t>(pages) * static_cast<std::size_t>(page_size) / 2);
}

std::size_t default_max_connections(std::size_t descriptor_limit, std::size_t festival_processes)
{
    const std::size_t reserved = reserved_descriptors + descriptors_per_festival_process * festival_processes;
    // The operands are unsigned, so they are compared before subtracting. With 5 processes 32 + 20
    // = 52 are reserved: a limit of 1024 leaves 972, one of 50 gives 1.
    return descriptor_limit > reserved ? descriptor_limit - reserved : 1;
}

} // namespace tts
