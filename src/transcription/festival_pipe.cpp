#include "transcription/festival_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace tts {
namespace {

constexpr std::string_view quit_command = "(quit)\n";

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

// A failed system call as "Error from festival: <the system's text>".
[[noreturn]] void throw_system_failure(int error)
{
    throw std::runtime_error(std::string(festival_error_prefix) + std::generic_category().message(error));
}

// A descriptor that becomes readable when process `pid` ends (close-on-exec, as every
// process descriptor); -1 when the kernel has none. Called through syscall() because
// glibc 2.36 declares pidfd_open without C linkage for C++.
int open_process_descriptor(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

Pipe make_pipe()
{
    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_CLOEXEC) != 0)
        throw_system_failure(errno);
    return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

void make_non_blocking(const UniqueFd& fd)
{
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0)
        throw_system_failure(errno);
}

std::vector<std::string> child_environment(const std::vector<std::string>& overrides)
{
    std::vector<std::string> result;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('=') + 1);
        const bool overridden = std::any_of(overrides.begin(), overrides.end(), [name](const auto& o) {
            return std::string_view(o).starts_with(name);
        });
        if (!overridden)
            result.emplace_back(text);
    }
    result.insert(result.end(), overrides.begin(), overrides.end());
    return result;
}

} // namespace

FestivalPipe::~FestivalPipe() { shutdown(); }

void FestivalPipe::start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment_overrides)
{
    close();
    Pipe input = make_pipe();
    Pipe output = make_pipe();
    Pipe errors = make_pipe();
    make_non_blocking(output.read);
    make_non_blocking(errors.read);
    try {
        process = ChildProcess::spawn(program.string(), arguments, child_environment(environment_overrides),
                                      {input.read.get(), output.write.get(), errors.write.get()});
    } catch (const std::system_error& error) {
        if (error.code() == std::errc::no_such_file_or_directory || error.code() == std::errc::permission_denied)
            throw std::invalid_argument("Can't execute specified application");
        throw_system_failure(error.code().value());
    }
    // The child's ends close here when `input`, `output` and `errors` go out of scope.
    input_write = std::move(input.write);
    output_read = std::move(output.read);
    error_read = std::move(errors.read);
    // The child stays unreaped while this pipe holds its handle, so its id cannot have
    // been reused. Without the descriptor (a kernel older than 5.3) the wait watches the
    // pipes alone, which the child's end closes too.
    process_end = UniqueFd(open_process_descriptor(process.pid()));
}

bool FestivalPipe::is_running()
{
    if (!process)
        return false;
    if (process.running())
        return true;
    process = {};
    input_write.reset();
    process_end.reset();
    return false;
}

std::size_t FestivalPipe::write_all(std::string_view bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        if (!input_write)
            throw_system_failure(EPIPE);
        const ssize_t count = ::write(input_write.get(), bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            throw_system_failure(count < 0 ? errno : EPIPE);
        written += static_cast<std::size_t>(count);
    }
    return written;
}

std::size_t FestivalPipe::read_from(UniqueFd& end, std::string& text)
{
    if (!end)
        return 0;
    std::array<char, read_chunk_size> buffer;
    ssize_t count = 0;
    do {
        count = ::read(end.get(), buffer.data(), buffer.size());
    } while (count < 0 && errno == EINTR);
    if (count == 0) {
        end.reset();
        return 0;
    }
    const std::size_t taken = count > 0 ? static_cast<std::size_t>(count) : 0;
    text.append(buffer.data(), taken);
    if (taken < buffer.size() && !is_running())
        end.reset();
    return taken;
}

std::size_t FestivalPipe::read_output(std::string& text) { return read_from(output_read, text); }

std::size_t FestivalPipe::read_errors(std::string& text) { return read_from(error_read, text); }

void FestivalPipe::wait_readable(std::chrono::milliseconds limit) const
{
    std::array<pollfd, 3> ends{};
    nfds_t count = 0;
    for (const UniqueFd* end : {&output_read, &error_read, &process_end}) {
        if (*end)
            ends[count++] = pollfd{end->get(), POLLIN, 0};
    }
    const auto timeout = std::clamp<std::chrono::milliseconds::rep>(limit.count(), 0, std::numeric_limits<int>::max());
    ::poll(ends.data(), count, static_cast<int>(timeout));
}

void FestivalPipe::close()
{
    process_end.reset();
    error_read.reset();
    output_read.reset();
    input_write.reset();
    process = {};
}

void FestivalPipe::shutdown() noexcept
{
    try {
        if (is_running())
            write_all(quit_command);
    } catch (const std::exception&) {
        // The child is gone or does not read; the registry reaps it when it ends.
    }
    close();
}

void FestivalPipe::kill()
{
    process.kill();
    close();
}

} // namespace tts
