#pragma once
// The F0 of a rendering frame by frame along its audio's time axis, and the joining of
// pieces rendered at different frame periods (the runs of a marked-up text, whose voices
// may differ) onto one grid of frames.

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace tts {

struct F0Contour {
    double frame_ms = 0.0;
    // Hz per frame, 0 where unvoiced.
    std::vector<float> hz;
};

// Pieces' contours joined in the order of their audio on a grid of `frame_ms` frames: a
// grid frame takes the value of the piece frame under its middle, so the grid ends with
// the last frame whose middle lies in the audio.
class F0ContourJoiner {
public:
    F0ContourJoiner(double frame_ms, int sampling_rate);

    // A piece of `samples` samples at the sampling rate, with `f0` frames of
    // `frame_seconds` each from its start (none: a piece without voice, such as a break).
    void add(std::size_t samples, std::span<const float> f0, double frame_seconds);

    F0Contour take() { return std::move(contour_); }

private:
    const int sampling_rate_;
    std::size_t samples_ = 0;
    F0Contour contour_;
};

} // namespace tts
