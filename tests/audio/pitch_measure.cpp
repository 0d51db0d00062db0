/*
 * Compares overlapping windows of the sound with later stretches of the same sound. The shift that
 * matches best is taken as the window's period, and the median over the windows that have one is
 * the result.
 */
#include "audio/pitch_measure.h"

#include <algorithm>
#include <cmath>

namespace tts::test {

double median_pitch(std::span<const std::int16_t> samples)
{
    constexpr std::size_t window = 640;
    constexpr std::size_t shortest_lag = 32;
    constexpr std::size_t longest_lag = 266;
    std::vector<double> pitches;
    // The comparison reads up to longest_lag samples past the window, so one window needs 640 +
    // 266 = 906 samples; a shorter sound gives 0.
    for (std::size_t start = 0; start + window + longest_lag <= samples.size(); start += window / 2) {
        const auto correlation = [&](std::size_t lag) {
            double product = 0, first = 0, second = 0;
            for (std::size_t i = start; i < start + window; ++i) {
                product += double(samples[i]) * samples[i + lag];
                first += double(samples[i]) * samples[i];
                second += double(samples[i + lag]) * samples[i + lag];
            }
            // A silent stretch has no energy to divide by and counts as no match.
            return first > 0 && second > 0 ? product / std::sqrt(first * second) : 0.0;
        };
        std::size_t best_lag = 0;
        // A window in which no lag exceeds this counts as unvoiced. Among equal matches the
        // shortest lag stays, since a later one must be strictly better.
        double best = 0.7;
        for (std::size_t lag = shortest_lag; lag <= longest_lag; ++lag)
            if (const double value = correlation(lag); value > best) {
                best = value;
                best_lag = lag;
            }
        // The lag is the period in samples: 100 gives 160 Hz.
        if (best_lag > 0)
            pitches.push_back(16000.0 / double(best_lag));
    }
    if (pitches.empty())
        return 0;
    // Only the middle element has to be in place, so no full sort is needed; an even count takes
    // the upper of the two middle values.
    std::nth_element(pitches.begin(), pitches.begin() + pitches.size() / 2, pitches.end());
    return pitches[pitches.size() / 2];
}

} // namespace tts::test
