/*
 * Starts programs with posix_spawn and keeps each child's pid in a locked, process-wide list until
 * the child has been waited for. Spawning prepares descriptors and signal state, launches the
 * program, then shares one record between the returned handle and the list. Polling, killing and
 * bulk reaping go through that list, so a single mutex guards both the entries and their ended
 * flags. Once a pid has been reaped its record is marked ended and no longer signalled, because
 * the system may give the number to another process.
 */
#include "transcription/child_process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <system_error>

namespace tts {

// Held jointly by the handle and the registry, so it outlives whichever lets go first. `ended`
// only goes from false to true.
struct ChildRecord {
    pid_t pid;
    bool ended = false;
};

namespace {

constexpr int first_inherited_fd_limit = 3;

class Registry {
public:
    void add(std::shared_ptr<ChildRecord> record)
    {
        std::lock_guard lock(mutex);
        children.push_back(std::move(record));
    }

    // Reaps `record`'s child if it has ended; returns whether it is still alive.
    bool poll(ChildRecord& record)
    {
        std::lock_guard lock(mutex);
        return poll_locked(record);
    }

    // The lock is held from the `ended` check to the wait, so no other thread can reap the pid
    // through the registry before the signal goes out. Blocks until the child is gone.
    void kill(ChildRecord& record)
    {
        std::lock_guard lock(mutex);
        if (record.ended)
            return;
        ::kill(record.pid, SIGKILL);
        // A signal arriving during the wait gives EINTR and the wait is repeated; any other
        // result, such as ECHILD, ends the loop.
        while (::waitpid(record.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        forget(record);
    }

    void reap_all()
    {
        std::lock_guard lock(mutex);
        // poll_locked erases ended entries from `children`, which would invalidate a loop running
        // over it. The copy also keeps a record alive when the list held its last reference.
        std::vector<std::shared_ptr<ChildRecord>> snapshot = children;
        for (const auto& record : snapshot)
            poll_locked(*record);
    }

private:
    bool poll_locked(ChildRecord& record)
    {
        if (record.ended)
            return false;
        // With WNOHANG the result is 0 while the child runs, which falls through to true. Waiting
        // for this one pid leaves the exit statuses of other children alone.
        const pid_t result = ::waitpid(record.pid, nullptr, WNOHANG);
        // ECHILD: someone else already reaped it.
        if (result == record.pid || (result < 0 && errno == ECHILD)) {
            forget(record);
            return false;
        }
        return true;
    }

    void forget(ChildRecord& record)
    {
        record.ended = true;
        std::erase_if(children, [&record](const auto& entry) { return entry.get() == &record; });
    }

    std::mutex mutex;
    std::vector<std::shared_ptr<ChildRecord>> children;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

// Owns the list of descriptor steps the child carries out before the program starts. The
// posix_spawn functions return their error number instead of setting errno, so `check` throws from
// the returned value.
class SpawnActions {
public:
    SpawnActions() { check(posix_spawn_file_actions_init(&actions)); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    void redirect(int from, int to) { check(posix_spawn_file_actions_adddup2(&actions, from, to)); }
    void close_from(int fd) { check(posix_spawn_file_actions_addclosefrom_np(&actions, fd)); }
    const posix_spawn_file_actions_t* get() const { return &actions; }

private:
    static void check(int error)
    {
        if (error != 0)
            throw std::system_error(error, std::generic_category(), "posix_spawn_file_actions");
    }
    posix_spawn_file_actions_t actions;
};

class SpawnAttributes {
public:
    SpawnAttributes() { check(posix_spawnattr_init(&attributes)); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    // Signals the server ignores (SIGPIPE) or blocks must not stay so in the child.
    void default_signals()
    {
        sigset_t all;
        sigset_t none;
        sigfillset(&all);
        sigemptyset(&none);
        check(posix_spawnattr_setsigdefault(&attributes, &all));
        check(posix_spawnattr_setsigmask(&attributes, &none));
        // The two signal sets take effect only when their flags are set here.
        check(posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
    }
    const posix_spawnattr_t* get() const { return &attributes; }

private:
    static void check(int error)
    {
        if (error != 0)
            throw std::system_error(error, std::generic_category(), "posix_spawnattr");
    }
    posix_spawnattr_t attributes;
};

// The result points into `strings`, which must therefore stay alive and unchanged while it is
// used. The closing null marks the end of the array for posix_spawn.
std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (std::string& text : strings)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

} // namespace

ChildProcess ChildProcess::spawn(const std::string& program, const std::vector<std::string>& arguments,
                                 const std::vector<std::string>& environment, const ChildStreams& streams)
{
    SpawnActions actions;
    // The steps run in the order added, so the copies must precede the closing: an input of 7 is
    // first copied to 0, then 7 itself is closed.
    actions.redirect(streams.input, STDIN_FILENO);
    actions.redirect(streams.output, STDOUT_FILENO);
    actions.redirect(streams.error, STDERR_FILENO);
    // Descriptors opened without close-on-exec (by any part of the process) stay out.
    actions.close_from(first_inherited_fd_limit);
    SpawnAttributes attributes;
    attributes.default_signals();

    // By convention the first argument is the program itself, so one argument "x" gives the array
    // program, "x", null.
    std::vector<std::string> argument_strings{program};
    argument_strings.insert(argument_strings.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment_strings = environment;
    std::vector<char*> argv = pointers(argument_strings);
    std::vector<char*> envp = pointers(environment_strings);

    pid_t pid = 0;
    const int error =
        ::posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
    if (error != 0)
        throw std::system_error(error, std::generic_category(), program);

    ChildProcess child;
    child.record = std::make_shared<ChildRecord>(ChildRecord{pid});
    registry().add(child.record);
    return child;
}

// -1 for an empty handle; a reaped child's old number is still returned.
pid_t ChildProcess::pid() const { return record ? record->pid : -1; }

bool ChildProcess::running() { return record && registry().poll(*record); }

void ChildProcess::kill()
{
    if (record)
        registry().kill(*record);
}

void reap_festival_children() { registry().reap_all(); }

} // namespace tts
