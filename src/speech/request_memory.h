#pragma once
// The memory a request may hold at its peak, for the scheduler's memory budget.

#include <cstddef>
#include <cstdint>

namespace tts {

// Bytes a synthesis request with `text_bytes` of text may hold at its peak; `text_bytes`
// 0 gives the cost of a request without synthesis.
std::size_t synthesis_memory_cost(std::size_t text_bytes);

// The same for speech whose durations are stretched by up to `duration_factor` (at least
// 1), with `pause_milliseconds` of pauses added.
std::size_t synthesis_memory_cost(std::size_t text_bytes, double duration_factor, std::uint64_t pause_milliseconds);

} // namespace tts
