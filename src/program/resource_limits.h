#pragma once
// Start-up defaults that follow from the machine: cores, memory and descriptor limit.

#include <cstddef>

namespace tts {

// Raises the soft descriptor limit to the hard one; returns the soft limit in force.
std::size_t raise_descriptor_limit();

// Twice the cores (at least 2): a short request always finds a thread beside long ones.
std::size_t default_workers();

// Half the physical memory, at least 256 MiB.
std::size_t default_memory_budget();

// The descriptor limit less what the server needs besides its connections: four per
// Festival process, and a reserve for voice files, configuration reads and the loop.
std::size_t default_max_connections(std::size_t descriptor_limit, std::size_t festival_processes);

} // namespace tts
