#pragma once
// Answers as RIFF WAVE files (mono, 16-bit PCM).
//
// A whole answer is the file libsndfile writes, with the text's title and comment in a
// LIST/INFO chunk: at 16000 Hz, byte for byte the line protocol's answer. A streamed answer
// cannot know its length when it starts: its 44-byte header gives the RIFF and data sizes
// as 0xFFFFFFFF ("unknown", which players read as "up to the end"), then the samples follow
// as they come.

#include "audio/sample_encoder.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tts {

// The strings a whole WAVE answer carries; empty ones are left out.
struct WaveStrings {
    std::string title;
    std::string comment;
};

// The header of a mono 16-bit PCM WAVE stream of unknown length at `sample_rate`.
std::string streamed_wave_header(int sample_rate);

class WaveEncoder : public SampleEncoder {
public:
    WaveEncoder(int sample_rate, Delivery delivery, WaveStrings strings);

    std::string push(std::span<const std::int16_t> samples) override;
    std::string finish() override;

private:
    // The header before the first samples of a stream (and nothing after it).
    std::string header_once();

    int sample_rate_;
    Delivery delivery_;
    WaveStrings strings_;
    bool header_sent_ = false;
    // A whole answer's samples, written as a file at the end.
    std::vector<std::int16_t> samples_;
};

} // namespace tts
