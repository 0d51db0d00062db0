#pragma once
// Speech samples from the parameter streams hts_engine generated for one utterance: the
// same pulse/noise excitation, postfilters and MLSA (stage 0) or MGLSA (stage > 0)
// filtering as the library's own sample generation, computed faster. Streams: spectrum
// (mel-cepstrum, or LSP for stage > 0), log F0 and, optionally, the excitation's low-pass
// filter taps. Every call keeps all its state to itself, so calls on different engines
// may run at the same time; the streams and settings are only read.

#include <HTS_engine.h>

#include <cstddef>
#include <vector>

namespace tts::vocoder {

struct VocoderSettings {
    std::size_t sampling_rate = 16000;
    std::size_t frame_period = 80;
    // 0: MLSA filter on mel-cepstra; n > 0: MGLSA filter with gamma = -1/n on LSPs.
    std::size_t stage = 0;
    bool use_log_gain = false;
    double alpha = 0.42;
    double beta = 0.0;
    // Linear factor applied to every sample.
    double volume = 1.0;
};

// The settings of an engine's synthesis condition.
VocoderSettings settings_of(const HTS_Condition& condition);

// Samples (not clipped or rounded) of the generated streams, frame_period per frame.
// Throws std::runtime_error when the streams cannot drive the vocoder.
std::vector<double> synthesize(const HTS_PStreamSet& streams, const VocoderSettings& settings);

// The generated streams of `engine`'s last parameter generation with its condition.
std::vector<double> synthesize(const HTS_Engine& engine);

} // namespace tts::vocoder
