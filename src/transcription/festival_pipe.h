#pragma once
// A Festival child process and the server's ends of its three pipes: the child's
// standard input (written, blocking) and its standard output and error (read,
// non-blocking), with a process descriptor that becomes readable when the child ends.
// All are empty until start().

#include "transcription/child_process.h"
#include "platform/unique_fd.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace tts {

// Every failure of a Festival process is reported with this in front.
inline constexpr std::string_view festival_error_prefix = "Error from festival: ";

// The text cannot be analysed as given, and the fault lies with the text: Festival could
// not read it (its reader ran out of stack on it) and went back to waiting for commands,
// so the process can serve the next one; or the text asks for what the voice cannot say
// (see PhoneSymbolError).
class FestivalTextError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FestivalPipe {
public:
    // Largest number of bytes one read_output() or read_errors() call takes.
    static constexpr std::size_t read_chunk_size = 8192;

    FestivalPipe() = default;
    // Asks a running child to quit (see shutdown()).
    ~FestivalPipe();
    FestivalPipe(const FestivalPipe&) = delete;
    FestivalPipe& operator=(const FestivalPipe&) = delete;

    // Starts `program` with `arguments`; the child's environment is the server's with
    // `environment_overrides` ("NAME=value") added or replaced. Whatever the pipe held
    // before is released first. Throws std::invalid_argument "Can't execute specified
    // application" when the program is missing or not executable, and std::runtime_error
    // "Error from festival: <system text>" when a pipe or the process cannot be made.
    void start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment_overrides);

    // Whether the child is alive. An ended child is reaped at once and the input end is
    // closed; what it wrote can still be read.
    bool is_running();

    // Writes every byte to the child's standard input and returns the count. Throws
    // std::runtime_error "Error from festival: <system text>" when that is not possible.
    std::size_t write_all(std::string_view bytes);

    // Append at most read_chunk_size bytes of the child's standard output or error to
    // `text` without blocking; return the count. An end that will give no more bytes
    // (end of file, or an ended child whose pipe is drained) is closed.
    std::size_t read_output(std::string& text);
    std::size_t read_errors(std::string& text);

    // Waits up to `limit` until the output or error end has something to read (or has
    // reached its end) or the child has ended; returns at once when one of them has.
    void wait_readable(std::chrono::milliseconds limit) const;

    // Releases the pipe ends and the process handle; neither waits for the child nor
    // ends it (the registry reaps it when it ends).
    void close();

    // Asks a running child to quit with "(quit)" and a line feed, then close(). A failed
    // write does not stop it.
    void shutdown() noexcept;

    // Kills the child, reaps it, then close().
    void kill();

    // The child's process id, or -1 when there is none.
    pid_t pid() const { return process.pid(); }

private:
    std::size_t read_from(UniqueFd& end, std::string& text);

    ChildProcess process;
    UniqueFd input_write;
    UniqueFd output_read;
    UniqueFd error_read;
    // The child's process descriptor, readable once it has ended.
    UniqueFd process_end;
};

} // namespace tts
