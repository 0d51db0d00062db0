/*
 * Accepts a requested sampling rate only if it is in the fixed list, and otherwise throws with a
 * message listing the choices.
 */
#include "audio/answer_rate.h"

#include "audio/audio_choice_error.h"

#include <algorithm>
#include <string>

namespace tts {

namespace {

[[noreturn]] void refuse(const std::string& what)
{
    std::string message = what + ": use one of ";
    for (const int rate : answer_rates) {
        message += std::to_string(rate);
        message += rate == answer_rates.back() ? " Hz" : ", ";
    }
    throw AudioChoiceError(AudioChoiceError::Kind::sample_rate, message);
}

} // namespace

int check_answer_rate(std::int64_t rate)
{
    if (std::find(answer_rates.begin(), answer_rates.end(), rate) == answer_rates.end())
        refuse("Unsupported sample rate " + std::to_string(rate));
    // Narrowing loses nothing here, as the value equals a listed int.
    return static_cast<int>(rate);
}

} // namespace tts
