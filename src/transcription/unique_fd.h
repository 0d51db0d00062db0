/*
 * Gives a descriptor move-only ownership: any negative value means nothing is held, a move leaves
 * -1 behind, and assignment and destruction both close through reset().
 */
#pragma once
// Sole owner of one file descriptor; closes it when dropped.

#include <unistd.h>

#include <utility>

namespace tts {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.fd, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd; }
    explicit operator bool() const { return fd >= 0; }

    // `new_fd` must not be the descriptor already held, which would be closed and then kept.
    void reset(int new_fd = -1)
    {
        if (fd >= 0)
            ::close(fd);
        fd = new_fd;
    }

private:
    int fd = -1;
};

} // namespace tts
