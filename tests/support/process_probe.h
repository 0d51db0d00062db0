#pragma once
// Test support: what a running process holds, read from /proc.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

namespace tts::test {

// Open descriptors of the process.
std::size_t descriptor_count(pid_t pid);

// Resident memory of the process in KiB.
std::size_t resident_kib(pid_t pid);

// Highest resident memory of the process so far (VmHWM) in KiB.
std::size_t peak_resident_kib(pid_t pid);

// Processor time the process has used so far, in user and kernel mode together.
std::chrono::duration<double> processor_time(pid_t pid);

// How long the process's main thread has run or waited in the run queue to run. A thread
// that never blocks gains this as fast as the clock however busy the machine is; one
// that sleeps hardly gains any.
std::chrono::duration<double> runnable_time(pid_t pid);

// Summed resident memory of the processes in KiB; those that have ended meanwhile count as none.
std::size_t resident_kib(const std::vector<pid_t>& processes);

// Processes whose parent is `pid`, zombies among them.
std::vector<pid_t> child_processes(pid_t pid);

// The process has ended: it is gone, or a zombie waiting for its parent.
bool process_ended(pid_t pid);

// Calls `condition` every few milliseconds until it returns true or `limit` has passed;
// returns its last result.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit);

} // namespace tts::test
