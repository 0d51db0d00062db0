#pragma once
// Owner of an open libsndfile handle; closing it finishes the file (header rewrite).

#include <sndfile.h>

#include <memory>

namespace tts {

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

} // namespace tts
