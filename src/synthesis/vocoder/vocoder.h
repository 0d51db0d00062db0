#pragma once
// Speech samples from the parameter streams hts_engine generated for one utterance: the
// same pulse/noise excitation, postfilters and MLSA (stage 0) or MGLSA (stage > 0)
// filtering as the library's own sample generation, computed faster. Streams: spectrum
// (mel-cepstrum, or LSP for stage > 0), log F0 and, optionally, the excitation's low-pass
// filter taps. Every call keeps all its state to itself, so calls on different engines
// may run at the same time; the streams and settings are only read.

#include <HTS_engine.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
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

// The F0 in Hz the excitation takes in each frame of the log-F0 stream of `streams`, 0
// where the frame is unvoiced.
std::vector<float> frame_f0(const HTS_PStreamSet& streams);

// The settings of an engine's synthesis condition.
VocoderSettings settings_of(const HTS_Condition& condition);

// Receives the samples of each frame in turn (the span is reused for the next frame).
using FrameSink = std::function<void(std::span<const double> frame)>;

// The vocoder over an utterance, a stretch of frames at a time: its filters and
// excitation carry over from one stretch to the next, so the samples are the same however
// the frames are split. The streams and settings must outlive it and stay unchanged.
class VocoderStream {
public:
    // Throws std::runtime_error when the streams cannot drive the vocoder.
    VocoderStream(const HTS_PStreamSet& streams, const VocoderSettings& settings);
    ~VocoderStream();
    VocoderStream(const VocoderStream&) = delete;
    VocoderStream& operator=(const VocoderStream&) = delete;

    // Hands the samples of the next `frames` frames (fewer at the end) to `sink`, frame
    // by frame; returns the number of frames rendered.
    std::size_t render(std::size_t frames, const FrameSink& sink);
    bool finished() const;

    class Renderer;

private:
    std::unique_ptr<Renderer> renderer_;
};

// Samples (not clipped or rounded) of the generated streams, frame_period per frame,
// handed to `sink` frame by frame, so that a long utterance needs no buffer of its own.
// Throws std::runtime_error when the streams cannot drive the vocoder.
void synthesize(const HTS_PStreamSet& streams, const VocoderSettings& settings, const FrameSink& sink);

// The same samples, collected.
std::vector<double> synthesize(const HTS_PStreamSet& streams, const VocoderSettings& settings);

// The generated streams of `engine`'s last parameter generation with its condition.
std::vector<double> synthesize(const HTS_Engine& engine);

} // namespace tts::vocoder
