#pragma once
// Test support: runs a program as a child process with its standard error captured.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace tts::test {

struct ProcessResult {
    int exit_status = -1;
    std::string standard_error;
};

// Runs `program` (looked up in PATH when its name has no slash) with `arguments` in
// `directory` and waits for it.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& arguments,
                          const std::filesystem::path& directory);

// A program left running. On destruction it is asked to end (SIGTERM), so that a
// sanitizer's exit checks run in it, and killed (SIGKILL) when it has not ended soon.
class RunningProcess {
public:
    RunningProcess(const std::string& program, const std::vector<std::string>& arguments,
                   const std::filesystem::path& directory);
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;
    ~RunningProcess();

    pid_t pid() const { return pid_; }
    // Whether the process is still alive (reaps it when it has ended).
    bool running();
    // Sends SIGTERM and waits up to `limit` for the process to end, then kills it. Returns
    // its exit status, or -1 when it did not exit by itself.
    int terminate(std::chrono::milliseconds limit);

private:
    pid_t pid_ = -1;
};

} // namespace tts::test
