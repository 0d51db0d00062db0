#pragma once
// A request rendered whole: the samples, the labels they were rendered from, the marks
// of a marked-up text and, when asked for, the pitch contour.

#include "rendering/f0_contour.h"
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
    // With SpeechRequest::f0_contour, the F0 of the samples; else empty.
    F0Contour pitch;
};

} // namespace tts
