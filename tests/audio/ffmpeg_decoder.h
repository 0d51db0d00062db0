#pragma once
// Test helper: decodes an answer with Debian's ffmpeg command (package ffmpeg) into 16-bit
// samples at the rate the decoder gives.

#include "audio/audio_format.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tts::test {

struct DecodedAudio {
    int sample_rate = 0;
    std::vector<std::int16_t> samples;
};

// `pcm_rate` is the rate of headerless `pcm` bytes; the other formats say theirs. Fails
// the current test (and returns an empty result) when ffmpeg cannot decode the bytes.
DecodedAudio decode_with_ffmpeg(const std::string& bytes, AudioFormat format, int pcm_rate = 0);

} // namespace tts::test
