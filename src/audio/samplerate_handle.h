#pragma once
// Owner of a libsamplerate converter state.

#include <samplerate.h>

#include <memory>

namespace tts {

struct SamplerateDeleter {
    void operator()(SRC_STATE* state) const { src_delete(state); }
};

using SamplerateHandle = std::unique_ptr<SRC_STATE, SamplerateDeleter>;

} // namespace tts
