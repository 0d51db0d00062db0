#pragma once
// Answers as raw 16-bit little-endian samples, without a header.

#include "audio/sample_encoder.h"

#include <cstdint>
#include <span>
#include <string>

namespace tts {

// The samples' bytes, least significant first.
std::string little_endian_pcm(std::span<const std::int16_t> samples);

class PcmEncoder : public SampleEncoder {
public:
    std::string push(std::span<const std::int16_t> samples) override { return little_endian_pcm(samples); }
    std::string finish() override { return {}; }
};

} // namespace tts
