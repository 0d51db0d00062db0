#include "synthesis/vocoder/excitation.h"

#include <cmath>

namespace tts::vocoder {

Excitation::Excitation(double first_period, std::size_t frame_period, std::size_t lpf_taps)
    : frame_period_(frame_period), period_(first_period), counter_(first_period), ring_(lpf_taps, 0.0)
{
}

void Excitation::frame(double period, std::span<const double> lpf, std::span<double> out)
{
    // The period glides from the last frame's to this one's only between voiced frames;
    // any voicing change restarts the pulse train.
    if (period_ != 0.0 && period != 0.0) {
        period_step_ = (period - period_) / static_cast<double>(frame_period_);
    } else {
        period_step_ = 0.0;
        period_ = period;
        counter_ = period;
    }
    if (ring_.empty())
        for (double& sample : out)
            sample = next_plain();
    else
        for (double& sample : out)
            sample = next_filtered(lpf);
    period_ = period;
}

double Excitation::next_plain()
{
    if (period_ == 0.0)
        return noise_.next();
    double pulse = 0.0;
    counter_ += 1.0;
    if (counter_ >= period_) {
        pulse = std::sqrt(period_);
        counter_ -= period_;
    }
    period_ += period_step_;
    return pulse;
}

double Excitation::next_filtered(std::span<const double> lpf)
{
    // Noise is drawn for every sample, voiced or not, as the library does.
    const double noise = noise_.next();
    if (period_ == 0.0) {
        ring_[(ring_index_ + (ring_.size() - 1) / 2) % ring_.size()] += noise;
    } else {
        double pulse = 0.0;
        counter_ += 1.0;
        if (counter_ >= period_) {
            pulse = std::sqrt(period_);
            counter_ -= period_;
        }
        spread(noise, pulse, lpf);
        period_ += period_step_;
    }
    const double sample = ring_[ring_index_];
    ring_[ring_index_] = 0.0;
    if (++ring_index_ == ring_.size())
        ring_index_ = 0;
    return sample;
}

void Excitation::spread(double noise, double pulse, std::span<const double> lpf)
{
    const std::size_t size = ring_.size();
    const std::size_t center = (size - 1) / 2;
    const std::size_t wrap = size - ring_index_;
    // The ring from the current index on, then its start: tap i lands on ring index
    // (ring_index_ + i) mod size.
    const auto add = [&](std::size_t tap, double& slot) {
        if (noise != 0.0)
            slot += noise * ((tap == center ? 1.0 : 0.0) - lpf[tap]);
        if (pulse != 0.0)
            slot += pulse * lpf[tap];
    };
    for (std::size_t tap = 0; tap < wrap; ++tap)
        add(tap, ring_[ring_index_ + tap]);
    for (std::size_t tap = wrap; tap < size; ++tap)
        add(tap, ring_[tap - wrap]);
}

} // namespace tts::vocoder
