#pragma once
// The emotion contour applied to an utterance's state sequence before its parameters are
// generated: state durations scaled by a factor that moves linearly from the profile's
// start value toward its finish value, plus one frame where the state's random bit is
// set; static log-F0 means shifted by a number of semitones that moves the same way,
// never below 10 Hz.

#include "synthesis/emotion_profile.h"

#include <HTS_engine.h>

#include <cstddef>

namespace tts {

// start + ((finish - start) * index) / count: `start` at the first state, approaching
// but not reaching `finish` at the last.
double contour_value(double start, double finish, std::size_t index, std::size_t count);

// `frames` scaled by `factor`, rounded half up, at least one frame, plus one frame when
// `extra_frame` is set.
std::size_t rescaled_duration(std::size_t frames, double factor, bool extra_frame);

// `log_f0` raised by `semitones`, then floored at ln 10.
double shifted_log_f0(double log_f0, double semitones);

// Rescales every state's duration of `states` and keeps total_frame equal to their sum.
// `profile.random_bits` holds one bit per state or none.
void apply_duration_contour(HTS_SStreamSet& states, const EmotionProfile& profile);

// Shifts the static log-F0 mean (stream 1, element 0) of every state of `states`.
void apply_pitch_contour(HTS_SStreamSet& states, const EmotionProfile& profile);

} // namespace tts
