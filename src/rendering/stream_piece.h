#pragma once
// A piece of an answer rendered piece by piece: audio at the request's answer rate and the
// marks that stand in it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tts {

struct StreamPiece {
    std::vector<std::int16_t> samples;
    // Name and the samples of the piece before each mark that stands in it.
    std::vector<std::pair<std::string, std::size_t>> marks;
};

} // namespace tts
