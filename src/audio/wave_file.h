#pragma once
// The answer file of one utterance: its samples converted to 16000 Hz and written as a
// RIFF WAVE file (mono, 16-bit PCM) with a title and a comment.

#include <cstdint>
#include <string>
#include <vector>

namespace tts {

// `samples` are taken over, not copied. Throws with a message on failure.
std::string encode_wave_file(std::vector<std::int16_t> samples, int sample_rate, std::string title,
                             std::string comment);

} // namespace tts
