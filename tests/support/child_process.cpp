/*
 * Starts programs with posix_spawnp and collects how they ended. run_process captures standard
 * error through a pipe and blocks until the child is done, while RunningProcess leaves the child
 * running with the caller's standard error. In RunningProcess, pid_ is positive only while there
 * is a child still to be reaped; terminate and running both set it to -1 once they have reaped it.
 */
#include "support/child_process.h"

#include "platform/unique_fd.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

// Declared outside the namespaces so that it names the C library's variable; the child gets this
// environment.
extern char** environ;

namespace tts::test {
namespace {

// Long enough for a sanitizer's leak check at exit.
constexpr std::chrono::seconds termination_grace{10};
constexpr std::chrono::milliseconds exit_poll_interval{5};

// The pointers borrow from the strings, so `program` and `arguments` must outlive the result. The
// first entry is the program's name and the null pointer ends the list, as exec requires.
std::vector<char*> argument_vector(const std::string& program, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Starts the program, looked up in PATH when its name has no slash, with its standard error
// written to `error_fd` (or inherited when -1).
pid_t spawn(const std::string& program, const std::vector<std::string>& arguments,
            const std::filesystem::path& directory, int error_fd)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made by dup2 does not carry close-on-exec, so it survives into the program although
    // the pipe's own ends do not.
    if (error_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, error_fd, STDERR_FILENO);
    // Takes effect in the child only; the caller's working directory stays as it is.
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    std::vector<char*> argv = argument_vector(program, arguments);
    pid_t pid = -1;
    // Returns the error number itself instead of setting errno.
    const int result = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0)
        throw std::runtime_error("cannot start " + program);
    return pid;
}

} // namespace

ProcessResult run_process(const std::string& program, const std::vector<std::string>& arguments,
                          const std::filesystem::path& directory)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    UniqueFd read_end(ends[0]);
    UniqueFd write_end(ends[1]);
    const pid_t pid = spawn(program, arguments, directory, write_end.get());
    // While the caller held a write end, the read loop would never see the end of the pipe.
    write_end.reset();

    ProcessResult result;
    char buffer[4096];
    ssize_t count;
    // Reads before waiting: a child that fills the pipe blocks until someone reads, so waiting
    // first could hang both.
    while ((count = ::read(read_end.get(), buffer, sizeof buffer)) > 0)
        result.standard_error.append(buffer, static_cast<std::size_t>(count));
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and gives -1.
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

RunningProcess::RunningProcess(const std::string& program, const std::vector<std::string>& arguments,
                               const std::filesystem::path& directory)
    : pid_(spawn(program, arguments, directory, -1))
{
}

RunningProcess::~RunningProcess() { terminate(termination_grace); }

int RunningProcess::terminate(std::chrono::milliseconds limit)
{
    // Besides making a second call harmless, this keeps -1 away from kill, which would signal
    // every process the caller may signal.
    if (pid_ <= 0)
        return -1;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    pid_t ended = 0;
    // waitpid gives 0 while the child runs, so the loop ends when it has been reaped, on an error,
    // or at the deadline.
    while ((ended = ::waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(exit_poll_interval);
    // SIGKILL cannot be caught, so the blocking wait that follows is short and leaves no zombie.
    if (ended != pid_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        status = -1;
    }
    // The system may give a reaped id to another process, so it must not be used again.
    pid_ = -1;
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool RunningProcess::running()
{
    if (pid_ <= 0)
        return false;
    // Reaping here discards the exit status, so a later terminate returns -1.
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

} // namespace tts::test
