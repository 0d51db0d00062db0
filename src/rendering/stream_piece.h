#pragma once
// A piece of an answer rendered piece by piece: audio at the request's answer rate.

#include <cstdint>
#include <vector>

namespace tts {

struct StreamPiece {
    std::vector<std::int16_t> samples;
};

} // namespace tts
