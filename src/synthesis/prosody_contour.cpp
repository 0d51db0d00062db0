/*
 * Rewrites a state sequence in place: one pass replaces the durations and the frame total, the
 * other the log-F0 means. Both take each state's value from the same linear interpolation over the
 * state index, and neither reads what the other writes. Each pass works on its own earlier result,
 * so applying one twice compounds the change.
 */
#include "synthesis/prosody_contour.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace tts {
namespace {

constexpr std::size_t log_f0_stream = 1;
constexpr double semitones_per_octave = 12.0;
// ln 10: the log-F0 of 10 Hz, the lowest pitch any state keeps.
constexpr double log_f0_floor = std::numbers::ln10;
// Durations are whole frames held in an int-sized range.
constexpr double max_state_frames = std::numeric_limits<int>::max();

} // namespace

// `count` must not be 0. From 1 to 2 over 4 states gives 1, 1.25, 1.5, 1.75.
double contour_value(double start, double finish, std::size_t index, std::size_t count)
{
    return start + ((finish - start) * static_cast<double>(index)) / static_cast<double>(count);
}

std::size_t rescaled_duration(std::size_t frames, double factor, bool extra_frame)
{
    const double scaled = std::trunc(factor * static_cast<double>(frames) + 0.5);
    std::size_t result = 1;
    // Compared as doubles first, because converting an out-of-range double to an integer is
    // undefined.
    if (scaled >= max_state_frames)
        result = static_cast<std::size_t>(max_state_frames);
    else if (scaled > 1.0)
        result = static_cast<std::size_t>(scaled);
    return extra_frame ? result + 1 : result;
}

double shifted_log_f0(double log_f0, double semitones)
{
    // Twelve semitones add ln 2, which doubles the frequency.
    const double shifted = log_f0 + (semitones * std::numbers::ln2) / semitones_per_octave;
    return shifted < log_f0_floor ? log_f0_floor : shifted;
}

void apply_duration_contour(HTS_SStreamSet& states, const EmotionProfile& profile)
{
    const std::size_t count = states.total_state;
    const std::size_t bit_count = profile.random_bits.size();
    // Signed, since faster speech makes the change negative.
    long long change = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t before = states.duration[i];
        const double factor = contour_value(profile.speed_start, profile.speed_finish, i, count);
        const std::size_t after = rescaled_duration(before, factor, i < bit_count && profile.random_bits[i]);
        states.duration[i] = after;
        change += static_cast<long long>(after) - static_cast<long long>(before);
    }
    states.total_frame = static_cast<std::size_t>(static_cast<long long>(states.total_frame) + change);
}

// Must run before equal means are shared: a shared array would be shifted once for each state
// pointing at it.
void apply_pitch_contour(HTS_SStreamSet& states, const EmotionProfile& profile)
{
    const std::size_t count = states.total_state;
    double** means = states.sstream[log_f0_stream].mean;
    for (std::size_t i = 0; i < count; ++i)
        means[i][0] = shifted_log_f0(means[i][0], contour_value(profile.f0_start, profile.f0_finish, i, count));
}

} // namespace tts
