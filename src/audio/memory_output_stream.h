#pragma once
// A growable byte buffer with a write position that libsndfile writes a sound file into
// through its virtual I/O callbacks. The library seeks back to rewrite the header, so
// positions are file offsets and writes may overwrite earlier bytes.
//
// A streamed file hands out its bytes as they are written (take_written()). What was
// handed out is gone from the buffer and final: a later write there (a header the library
// rewrites on closing, with totals a stream cannot know when it starts) is dropped, and
// the file keeps what it said when those bytes were sent.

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
    // Writes at the position (filling a gap past the end with zero bytes) and advances it;
    // bytes that fall before what was handed out are dropped but counted as written.
    sf_count_t write(const void* data, sf_count_t count);

    // The bytes written since the last call (from its start, at the first), handed out.
    std::string take_written();

    // The callbacks run inside C code, which an exception must not cross: a callback that
    // fails records its error here and reports a short count to the library instead.
    void rethrow_failure() const;

    // The bytes not handed out yet.
    const std::string& bytes() const { return bytes_; }
    std::string take_bytes() { return std::move(bytes_); }

private:
    std::string bytes_;
    // The file offset of bytes_[0]: the bytes handed out before it.
    sf_count_t sent_ = 0;
    sf_count_t position_ = 0;
    std::exception_ptr failure_;
};

} // namespace tts
