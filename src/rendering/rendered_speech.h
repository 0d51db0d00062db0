#pragma once
// A request rendered whole: the samples, the labels they were rendered from and the
// marks of a marked-up text.

#include "synthesis/pipeline.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tts {

struct RenderedSpeech {
    // Lower-cased name of the voice used.
    std::string voice;
    // The full-context labels rendered, one a line.
    std::string labels;
    RenderedUtterance utterance;
    // Of utterance.samples.
    int sampling_rate = 0;
    // The marks of a marked-up text: name and the samples before it.
    std::vector<std::pair<std::string, std::size_t>> marks;
};

} // namespace tts
