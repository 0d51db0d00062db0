/*
 * Writes a file of random bytes from the kernel's getrandom, sized by a chunk count with a lower
 * bound. The whole content is built in memory before the file is opened, so a failure to get
 * random data leaves an existing file untouched.
 */
#include "program/random_file.h"

#include "platform/unique_fd.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace tts {
namespace {
constexpr std::size_t chunk_bytes = 16;
constexpr std::size_t minimum_file_size = 1024;
} // namespace

std::size_t random_file_size(std::uint32_t chunk_count)
{
    const std::size_t size = chunk_bytes * chunk_count;
    // 64 chunks or fewer give 1024 bytes; 65 give 1040.
    return size > minimum_file_size ? size : minimum_file_size;
}

void fill_random(std::span<std::byte> buffer)
{
    // A zero-length request tells whether the kernel offers getrandom at all.
    if (::getrandom(nullptr, 0, 0) < 0 && errno == ENOSYS)
        throw std::runtime_error("Can't start to generate random data");
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
        // continues from what is already filled.
        const ssize_t got = ::getrandom(buffer.data() + filled, buffer.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("Can't generate random data");
        }
        filled += static_cast<std::size_t>(got);
    }
}

void write_random_file(const std::string& path, std::uint32_t chunk_count)
{
    std::vector<std::byte> buffer(random_file_size(chunk_count));
    fill_random(buffer);
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    // Has its own exception type because main answers it with the usage text.
    if (!file)
        throw RandomFileOpenError();
    std::size_t written = 0;
    while (written < buffer.size()) {
        const ssize_t count = ::write(file.get(), buffer.data() + written, buffer.size() - written);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("Can't write output file");
        }
        written += static_cast<std::size_t>(count);
    }
    // close can report a delayed write error, so it is checked; release keeps the descriptor from
    // being closed twice.
    if (::close(file.release()) != 0)
        throw std::runtime_error("Can't write output file");
}

} // namespace tts
