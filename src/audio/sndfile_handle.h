#pragma once
// Owner of an open libsndfile handle; closing it finishes the file (header rewrite).

#include <sndfile.h>

#include <cstddef>
#include <memory>

namespace tts {

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

// Samples handed to libsndfile in one write, so that its buffers stay small however long
// the signal is.
inline constexpr std::size_t sndfile_frames_per_write = 8192;

} // namespace tts
