#pragma once
// Child processes of the server. Every child started here is recorded in one
// process-wide registry until it has been reaped, so no ended child stays a zombie:
// a handle reaps its child as soon as it finds it ended, and
// reap_festival_children() reaps the children whose handles are gone (the server
// calls it when SIGCHLD arrives).

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace tts {

struct ChildRecord;

// Descriptors that become the child's standard input, output and error.
struct ChildStreams {
    int input;
    int output;
    int error;
};

class ChildProcess {
public:
    ChildProcess() = default;

    // Starts `program` with `arguments` (after the program name) and `environment`
    // ("NAME=value" entries). The child gets `streams` as descriptors 0, 1 and 2 and no
    // other descriptor; its signal mask is empty and every signal has its default
    // disposition. Throws std::system_error when the program cannot be started.
    static ChildProcess spawn(const std::string& program, const std::vector<std::string>& arguments,
                              const std::vector<std::string>& environment, const ChildStreams& streams);

    explicit operator bool() const { return record != nullptr; }
    pid_t pid() const;

    // Whether the child is still alive; an ended child is reaped at once.
    bool running();

    // Kills the child with SIGKILL and reaps it.
    void kill();

    // Dropping the handle leaves a living child in the registry until it is reaped.

private:
    std::shared_ptr<ChildRecord> record;
};

// Reaps every registered child that has ended, without blocking.
void reap_festival_children();

} // namespace tts
