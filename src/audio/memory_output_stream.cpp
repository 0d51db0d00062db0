/*
 * Gives libsndfile a file in memory: its C callbacks find the stream through the user data pointer
 * and forward to the methods here. Positions count from the start of the file, while bytes_ holds
 * only what lies from sent_ on, so write() translates between the two. After calling the library,
 * the owner uses rethrow_failure() to learn of an error a callback caught.
 */
#include "audio/memory_output_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace tts {

namespace {

MemoryOutputStream& stream_of(void* user_data)
{
    return *static_cast<MemoryOutputStream*>(user_data);
}

} // namespace

SF_VIRTUAL_IO MemoryOutputStream::virtual_io()
{
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* user_data) { return stream_of(user_data).length(); };
    io.seek = [](sf_count_t offset, int whence, void* user_data) {
        return stream_of(user_data).seek(offset, whence);
    };
    io.tell = [](void* user_data) { return stream_of(user_data).tell(); };
    io.read = [](void*, sf_count_t, void* user_data) -> sf_count_t {
        auto& stream = stream_of(user_data);
        // Stored without being thrown, as no exception may leave the callback.
        stream.failure_ = std::make_exception_ptr(std::invalid_argument("Can't read from output stream"));
        return 0;
    };
    io.write = [](const void* data, sf_count_t count, void* user_data) -> sf_count_t {
        auto& stream = stream_of(user_data);
        try {
            return stream.write(data, count);
        } catch (...) {
            stream.failure_ = std::current_exception();
            return 0;
        }
    };
    return io;
}

sf_count_t MemoryOutputStream::length() const
{
    return sent_ + static_cast<sf_count_t>(bytes_.size());
}

sf_count_t MemoryOutputStream::seek(sf_count_t offset, int whence)
{
    const sf_count_t origin = whence == SEEK_SET ? 0 : whence == SEEK_END ? length() : position_;
    const sf_count_t target = origin + offset;
    // A target past the end is accepted; the next write fills the gap.
    if (target < 0)
        return -1;
    position_ = target;
    return position_;
}

sf_count_t MemoryOutputStream::tell() const
{
    return position_;
}

sf_count_t MemoryOutputStream::write(const void* data, sf_count_t count)
{
    if (data == nullptr || count <= 0)
        return 0;
    // How much of the block lies before sent_. With 100 bytes sent, 30 bytes at position 90 lose
    // their first 10 and the other 20 go to the start of bytes_; at position 100 or later the
    // difference is not positive and nothing is dropped.
    const sf_count_t dropped = std::clamp<sf_count_t>(sent_ - position_, 0, count);
    if (dropped == count) {
        // The position still moves and the full count is returned, so the library does not see a
        // short write.
        position_ += count;
        return count;
    }
    const auto start = static_cast<std::size_t>(position_ + dropped - sent_);
    const auto size = static_cast<std::size_t>(count - dropped);
    if (bytes_.size() < start + size)
        bytes_.resize(start + size);
    std::memcpy(bytes_.data() + start, static_cast<const char*>(data) + dropped, size);
    position_ += count;
    return count;
}

std::string MemoryOutputStream::take_written()
{
    // Moves the base on by what leaves the buffer, so length() and the position stay the same file
    // offsets.
    sent_ += static_cast<sf_count_t>(bytes_.size());
    return std::exchange(bytes_, {});
}

void MemoryOutputStream::rethrow_failure() const
{
    // The failure is kept, so each later call throws it again.
    if (failure_)
        std::rethrow_exception(failure_);
}

} // namespace tts
