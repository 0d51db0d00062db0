/*
 * Resamples each piece's F0 by nearest position onto a shared grid, with the running sample count
 * as the clock that places one piece after another.
 */
#include "rendering/f0_contour.h"

#include <algorithm>

namespace tts {
namespace {

constexpr double milliseconds_per_second = 1000.0;

} // namespace

F0ContourJoiner::F0ContourJoiner(double frame_ms, int sampling_rate) : sampling_rate_(sampling_rate)
{
    contour_.frame_ms = frame_ms;
}

void F0ContourJoiner::add(std::size_t samples, std::span<const float> f0, double frame_seconds)
{
    const double grid_seconds = contour_.frame_ms / milliseconds_per_second;
    const auto middle_of_next = [&] { return (static_cast<double>(contour_.hz.size()) + 0.5) * grid_seconds; };
    const double start = static_cast<double>(samples_) / sampling_rate_;
    // Times come from the integer total, so rounding does not build up over many pieces.
    samples_ += samples;
    const double end = static_cast<double>(samples_) / sampling_rate_;
    // On a 5 ms grid a first piece of 100 samples at 16000 Hz ends at 6.25 ms and fills one frame
    // (middle 2.5 ms); the middle at 7.5 ms is left to the next piece.
    for (double middle = middle_of_next(); middle < end; middle = middle_of_next()) {
        float value = 0.0F;
        if (!f0.empty()) {
            // The piece's audio may be a little longer than its frames (resampled lengths are rounded).
            const auto frame = static_cast<std::size_t>((middle - start) / frame_seconds);
            value = f0[std::min(frame, f0.size() - 1)];
        }
        contour_.hz.push_back(value);
    }
}

} // namespace tts
