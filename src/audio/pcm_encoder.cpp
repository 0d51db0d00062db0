/*
 * Writes each sample low byte first whatever the host's order, keeping nothing between calls.
 */
#include "audio/pcm_encoder.h"

namespace tts {

std::string little_endian_pcm(std::span<const std::int16_t> samples)
{
    std::string bytes;
    bytes.reserve(samples.size() * sizeof(std::int16_t));
    for (const std::int16_t sample : samples) {
        // -2 becomes 0xFFFE, so FE goes out before FF.
        const auto bits = static_cast<std::uint16_t>(sample);
        bytes.push_back(static_cast<char>(bits & 0xFF));
        bytes.push_back(static_cast<char>(bits >> 8));
    }
    return bytes;
}

} // namespace tts
