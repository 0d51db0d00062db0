#pragma once
// A growable byte buffer with a write position that libsndfile writes a sound file into
// through its virtual I/O callbacks. The library seeks back to rewrite the header, so
// positions are file offsets and writes may overwrite earlier bytes.

#include <sndfile.h>

#include <exception>
#include <string>

namespace tts {

class MemoryOutputStream {
public:
    // Callbacks that take a MemoryOutputStream as their user data.
    static SF_VIRTUAL_IO virtual_io();

    sf_count_t length() const;
    // `whence` is SEEK_SET or SEEK_END; any other value moves from the current position.
    // A target before the start leaves the position unchanged and returns -1.
    sf_count_t seek(sf_count_t offset, int whence);
    sf_count_t tell() const;
    // Writes at the position (filling a gap past the end with zero bytes) and advances it.
    sf_count_t write(const void* data, sf_count_t count);

    // The callbacks run inside C code, which an exception must not cross: a callback that
    // fails records its error here and reports a short count to the library instead.
    void rethrow_failure() const;

    const std::string& bytes() const { return bytes_; }
    std::string take_bytes() { return std::move(bytes_); }

private:
    std::string bytes_;
    sf_count_t position_ = 0;
    std::exception_ptr failure_;
};

} // namespace tts
