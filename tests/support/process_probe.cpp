/*
 * Reads the state of processes from Linux's /proc: memory, descriptors, processor time, children
 * and whether they have ended. Most functions load one small file through file_text and pick
 * fields out of it. A process may end between any two steps, so file_text gives empty text for it,
 * and each caller decides whether that means an exception, a zero, a skipped entry or "ended".
 * eventually polls a condition, for state that changes some time later.
 */
#include "support/process_probe.h"

#include "platform/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <filesystem>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace tts::test {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::milliseconds poll_interval{20};

fs::path process_directory(pid_t pid) { return fs::path("/proc") / std::to_string(pid); }

// The text of a /proc file; empty when the process has gone meanwhile.
std::string file_text(const fs::path& file)
{
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    std::string text;
    std::array<char, 4096> buffer;
    ssize_t count = 0;
    // Files in /proc report no useful size, so they are read until read returns 0. When open
    // failed, the loop is skipped and the text stays empty.
    while (fd && (count = ::read(fd.get(), buffer.data(), buffer.size())) > 0)
        text.append(buffer.data(), static_cast<std::size_t>(count));
    return text;
}

// The number after `label` in a /proc text; nothing when there is none.
std::optional<long long> number_after(const std::string& text, std::string_view label)
{
    const std::size_t position = text.find(label);
    if (position == std::string::npos)
        return std::nullopt;
    // from_chars does not skip leading blanks, so they are passed over here. It stops at the first
    // character that is no digit: "VmRSS:\t  1234 kB" gives 1234.
    const char* begin = text.data() + text.find_first_not_of(" \t", position + label.size());
    long long value = 0;
    if (std::from_chars(begin, text.data() + text.size(), value).ec != std::errc())
        return std::nullopt;
    return value;
}

// VmRSS of the process in KiB; nothing once it has ended (a zombie has no VmRSS line).
std::optional<long long> resident_kib_if_running(pid_t pid)
{
    return number_after(file_text(process_directory(pid) / "status"), "VmRSS:");
}

} // namespace

std::size_t descriptor_count(pid_t pid)
{
    // Throws when the process is gone. For the caller's own process the count includes the
    // descriptor this iterator holds open.
    const fs::directory_iterator entries(process_directory(pid) / "fd");
    return static_cast<std::size_t>(std::distance(fs::begin(entries), fs::end(entries)));
}

std::size_t resident_kib(pid_t pid)
{
    // Asking for a single process that has ended is an error here, unlike in the overload for
    // several.
    const std::optional<long long> kib = resident_kib_if_running(pid);
    if (!kib)
        throw std::runtime_error("no VmRSS: in " + (process_directory(pid) / "status").string());
    return static_cast<std::size_t>(*kib);
}

std::size_t peak_resident_kib(pid_t pid)
{
    // VmHWM is the highest resident size so far, so it does not fall when memory is given back.
    const fs::path status = process_directory(pid) / "status";
    const std::optional<long long> kib = number_after(file_text(status), "VmHWM:");
    if (!kib)
        throw std::runtime_error("no VmHWM: in " + status.string());
    return static_cast<std::size_t>(*kib);
}

std::chrono::duration<double> processor_time(pid_t pid)
{
    // utime and stime are the 12th and 13th fields after the command name in parentheses.
    const fs::path stat_file = process_directory(pid) / "stat";
    const std::string stat = file_text(stat_file);
    // The command name may itself contain ")", so the last one is searched for. Without any, the
    // stream stays empty and the extraction below fails into the exception.
    const std::size_t command_end = stat.rfind(')');
    std::istringstream fields(command_end == std::string::npos ? std::string() : stat.substr(command_end + 1));
    std::string skipped;
    // Skips the state and the ten fields after it, up to utime.
    for (int field = 0; field < 11; ++field)
        fields >> skipped;
    long long user_ticks = 0;
    long long kernel_ticks = 0;
    if (!(fields >> user_ticks >> kernel_ticks))
        throw std::runtime_error("no processor times in " + stat_file.string());
    // The kernel counts in clock ticks: at 100 a second, 150 user and 50 kernel ticks are 2
    // seconds.
    return std::chrono::duration<double>(static_cast<double>(user_ticks + kernel_ticks) /
                                         static_cast<double>(::sysconf(_SC_CLK_TCK)));
}

std::chrono::duration<double> runnable_time(pid_t pid)
{
    // The first two fields of schedstat: nanoseconds on a processor, nanoseconds waiting.
    const fs::path schedstat_file = process_directory(pid) / "schedstat";
    std::istringstream fields(file_text(schedstat_file));
    long long running = 0;
    long long waiting = 0;
    if (!(fields >> running >> waiting))
        throw std::runtime_error("no scheduler times in " + schedstat_file.string());
    // Converts to seconds on return. Waiting counts too, so on a busy machine this grows faster
    // than processor_time.
    return std::chrono::nanoseconds(running + waiting);
}

std::size_t resident_kib(const std::vector<pid_t>& processes)
{
    std::size_t total = 0;
    // A process that has ended adds 0, so the list may be out of date. Pages shared between
    // processes count once for each of them.
    for (const pid_t pid : processes)
        total += static_cast<std::size_t>(resident_kib_if_running(pid).value_or(0));
    return total;
}

std::vector<pid_t> child_processes(pid_t pid)
{
    // Holds direct children only, not their descendants; a child that has ended but is not yet
    // reaped is still listed.
    std::vector<pid_t> children;
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ignored)) {
        pid_t candidate = 0;
        const std::string name = entry.path().filename().string();
        const char* name_end = name.data() + name.size();
        // Only names that are digits to the end are processes; "self" stops at its first character
        // and is skipped.
        if (std::from_chars(name.data(), name_end, candidate).ptr != name_end)
            continue;
        // The command name in parentheses may hold blanks; the parent's id is the second
        // field after it.
        const std::string stat = file_text(entry.path() / "stat");
        const std::size_t command_end = stat.rfind(')');
        // Also the way out for a process that ended after it was listed.
        if (command_end == std::string::npos)
            continue;
        pid_t parent = 0;
        // In "7 (sh) S 42 1" the text from the last ")" is ") S 42 1", and offset 4 is the "4" of
        // the parent's id.
        const char* fields = stat.data() + command_end + 4; // ") S " precede the parent's id
        if (fields < stat.data() + stat.size() &&
            std::from_chars(fields, stat.data() + stat.size(), parent).ec == std::errc() && parent == pid)
            children.push_back(candidate);
    }
    return children;
}

bool process_ended(pid_t pid)
{
    const std::string stat = file_text(process_directory(pid) / "stat");
    const std::size_t name_end = stat.rfind(')');
    // A zombie has finished running and only waits for its parent to reap it, so it counts as
    // ended like one whose stat file is gone.
    return name_end == std::string::npos || stat.compare(name_end, 3, ") Z") == 0;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        // Asks once more after the deadline, so a condition that came true during the last sleep
        // still counts. It can thus be called twice in a row and must bear repeated calls.
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(poll_interval);
    }
    return true;
}

} // namespace tts::test
