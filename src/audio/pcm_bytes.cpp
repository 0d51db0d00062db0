/*
 * Splits samples into bytes by value, so the order does not depend on the host's.
 */
#include "audio/pcm_bytes.h"

namespace tts {

std::string pcm_bytes(std::span<const std::int16_t> samples)
{
    std::string bytes;
    bytes.reserve(samples.size() * 2);
    for (const std::int16_t sample : samples) {
        // Unsigned for the shift: -2 becomes 0xFFFE, giving FE, then FF.
        const auto value = static_cast<std::uint16_t>(sample);
        bytes += static_cast<char>(value & 0xFF);
        bytes += static_cast<char>(value >> 8);
    }
    return bytes;
}

} // namespace tts
