/*
 * Adds up a process's user and kernel time from one read of its stat file under /proc, giving
 * nothing if any step fails.
 */
#include "transcription/processor_time.h"

#include "platform/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <sstream>
#include <string>

namespace tts {
namespace {

// In /proc/<pid>/stat, utime and stime follow eleven fields after the command name,
// which is in parentheses and may hold blanks.
constexpr int fields_before_user_time = 11;

} // namespace

std::optional<long long> processor_ticks(pid_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    std::array<char, 1024> buffer;
    const ssize_t count = ::read(fd.get(), buffer.data(), buffer.size());
    // The process may end between open and read, so a failed read counts as no answer too.
    if (count <= 0)
        return std::nullopt;
    const std::string stat(buffer.data(), static_cast<std::size_t>(count));
    // The command name may itself hold ")", so the last one in the text is taken as its end.
    const std::size_t command_end = stat.rfind(')');
    if (command_end == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat.substr(command_end + 1));
    std::string skipped;
    for (int field = 0; field < fields_before_user_time; ++field)
        fields >> skipped;
    long long user_ticks = 0;
    long long kernel_ticks = 0;
    // Extraction fails on a missing or non-numeric field, including when the skipping above ran
    // out of text.
    if (!(fields >> user_ticks >> kernel_ticks))
        return std::nullopt;
    return user_ticks + kernel_ticks;
}

} // namespace tts
