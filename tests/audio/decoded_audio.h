#pragma once
// Test helpers for encoded answers: decoding with Debian's ffmpeg command (package ffmpeg)
// into 16-bit samples at the rate the decoder gives, and what the lossy formats may differ
// by from the samples they encode.

#include "audio/audio_format.h"

#include <cstddef>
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

// What decoders give of each lossy format: its frame, in samples at the decoded rate, and
// the silence the encoder puts before the speech that the file cannot tell decoders about.
struct CodecFrame {
    std::size_t samples;
    std::size_t leading_silence;
};
CodecFrame codec_frame(AudioFormat format, int decoded_rate);

// The root mean square of each 10 ms of `samples`.
std::vector<double> envelope(const std::vector<std::int16_t>& samples, int rate);

// Pearson's correlation of the common length of `a` and `b`.
double correlation(const std::vector<double>& a, const std::vector<double>& b);

} // namespace tts::test
