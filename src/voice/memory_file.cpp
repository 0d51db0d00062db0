/*
 * Copies bytes into an anonymous Linux memory file and offers a /proc/self/fd name for it. The
 * object owns the descriptor, and the name works only while that descriptor stays open, so it must
 * outlive any opening by name.
 */
#include "voice/memory_file.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace tts {

MemoryFile::MemoryFile(std::string_view bytes)
{
    descriptor_ = ::memfd_create("tts-voice-image", MFD_CLOEXEC);
    if (descriptor_ < 0)
        throw std::system_error(errno, std::generic_category(), "memfd_create");
    path_ = "/proc/self/fd/" + std::to_string(descriptor_);
    // write may accept only part of the bytes, so the loop drops what was written and continues
    // with the rest.
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // Saved before close can change errno. The descriptor is closed by hand because a
            // throwing constructor runs no destructor.
            const int error = errno;
            ::close(descriptor_);
            throw std::system_error(error, std::generic_category(), "writing a memory file");
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

MemoryFile::~MemoryFile()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

MemoryFile::MemoryFile(MemoryFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), path_(std::move(other.path_))
{
}

MemoryFile& MemoryFile::operator=(MemoryFile&& other) noexcept
{
    if (this != &other) {
        if (descriptor_ >= 0)
            ::close(descriptor_);
        // The -1 left behind keeps the other object's destructor from closing the descriptor now
        // owned here.
        descriptor_ = std::exchange(other.descriptor_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

} // namespace tts
