#pragma once
// Test helper: the pitch of 16 kHz speech, measured by autocorrelation.

#include <cstdint>
#include <span>
#include <vector>

namespace tts::test {

// The median pitch in Hz of the voiced 40 ms windows of `samples` (16 kHz), by
// normalised autocorrelation between 60 and 500 Hz; 0 when none is voiced.
double median_pitch(std::span<const std::int16_t> samples);

} // namespace tts::test
