#pragma once
// The processor time a process has used, read from /proc.

#include <sys/types.h>

#include <optional>

namespace tts {

// User and kernel time of `pid` together, in clock ticks; nothing when it cannot be read
// (the process has gone, or there is no /proc).
std::optional<long long> processor_ticks(pid_t pid);

} // namespace tts
