#pragma once
// Eight everyday sentences of varied length that the serving benchmarks send.

#include <string>
#include <vector>

namespace tts::bench {

inline const std::vector<std::string> everyday_sentences = {
    "Good morning.",
    "The train to the coast leaves at half past nine.",
    "Please close the window before you go.",
    "How much does the blue one cost?",
    "We walked along the river until the sun went down.",
    "Thank you very much.",
    "The meeting has been moved to Thursday afternoon.",
    "Could you say that again, a little more slowly?",
};

} // namespace tts::bench
