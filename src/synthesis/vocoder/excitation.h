#pragma once
// The source signal of hts_engine's vocoder, one frame at a time: a pulse train at the
// frame's pitch (pulses of height sqrt(period), the period moving linearly between voiced
// frames) or white noise where the frame is unvoiced. With a low-pass stream, voiced frames
// mix the pulses through that frame's filter with the complementary high-pass share of
// the noise, spread over a ring buffer that delays the output by half the filter length.

#include "synthesis/vocoder/gaussian_noise.h"

#include <cstddef>
#include <span>
#include <vector>

namespace tts::vocoder {

class Excitation {
public:
    // `first_period`: the first frame's pitch period in samples (0 when unvoiced);
    // `lpf_taps`: the low-pass filter length (odd), 0 for pulses and noise alone.
    Excitation(double first_period, std::size_t frame_period, std::size_t lpf_taps);

    // Fills `out` (one frame) for a frame of pitch period `period` (0 when unvoiced);
    // `lpf` holds the frame's filter taps when the excitation has any.
    void frame(double period, std::span<const double> lpf, std::span<double> out);

private:
    double next_plain();
    double next_filtered(std::span<const double> lpf);
    // Adds `noise` times (unit impulse minus `lpf`) and `pulse` times `lpf` to the ring.
    void spread(double noise, double pulse, std::span<const double> lpf);

    std::size_t frame_period_;
    double period_;
    double counter_;
    double period_step_ = 0.0;
    GaussianNoise noise_;
    std::vector<double> ring_;
    std::size_t ring_index_ = 0;
};

} // namespace tts::vocoder
