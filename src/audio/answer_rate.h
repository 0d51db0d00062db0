#pragma once
// The sampling rates an answer may have. The voice's samples are converted once, from the
// voice's own rate to the rate asked for.

#include <array>
#include <cstdint>

namespace tts {

inline constexpr std::array<int, 6> answer_rates{8000, 16000, 22050, 24000, 44100, 48000};

// `rate` when it is one of answer_rates. Throws AudioChoiceError (Kind::sample_rate)
// naming the rates otherwise.
int check_answer_rate(std::int64_t rate);

} // namespace tts
