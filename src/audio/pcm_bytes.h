#pragma once
// Samples as the bytes of raw 16-bit little-endian PCM, as streamed answers carry them.

#include <cstdint>
#include <span>
#include <string>

namespace tts {

std::string pcm_bytes(std::span<const std::int16_t> samples);

} // namespace tts
