#pragma once
// Checks an .htsvoice image before hts_engine 1.10 sees it. The library ends the process
// or crashes on some malformed voices (a pdf count of 0, a section shorter than its
// counts, a missing OPTION line for the first stream, a duration tree for a state other
// than 2, a tree that reaches a pdf it does not have, ...), and it reads several values
// without bounds checks; a voice that passes here loads and synthesises without that.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tts {

// Header values of a valid image.
struct VoiceImageInfo {
    std::size_t sampling_frequency = 0; // as the library reads it (0 when absent)
    std::size_t frame_period = 0;       // in samples (0 when absent)
    std::size_t num_states = 0;
    std::vector<std::string> stream_names; // one per stream: spectrum, log F0[, low-pass filter]
    std::vector<bool> use_gv;              // per stream
};

// Throws std::runtime_error naming `source` and the first problem found.
VoiceImageInfo validate_voice_image(std::string_view image, std::string_view source);

} // namespace tts
