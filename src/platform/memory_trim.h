#pragma once
// When a thread hands the memory freed since back to the system. The allocator keeps
// freed memory in its per-thread arenas, so an idle server would otherwise stay at the
// size of its largest requests; a request's memory grows with the speech it rendered, as
// its work does, so it is the work that tells. Trimming takes a millisecond or so.

#include <malloc.h>

#include <chrono>

namespace tts {

inline constexpr std::chrono::milliseconds trim_after_work{250};

// After work of `work`, gives freed memory back when the work was long enough to have
// left much of it.
inline void trim_memory_after(std::chrono::nanoseconds work)
{
    if (work >= trim_after_work)
        ::malloc_trim(0);
}

} // namespace tts
