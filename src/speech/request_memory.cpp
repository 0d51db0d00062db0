#include "speech/request_memory.h"

#include "speech/text_limits.h"

#include <algorithm>

namespace tts {
namespace {

// Peak memory of a request: a fixed part for the voice and the request's bookkeeping,
// and per byte of text what its labels, states, parameters, samples and WAVE file take at
// most. A 16384-byte English line (24 minutes of speech) peaked at 19 KiB per text byte
// with the 32 kHz slt voice; a 48 kHz voice takes up to 1.5 times that, plus a margin.
constexpr std::size_t request_base_bytes = 8 << 20;
constexpr std::size_t bytes_per_text_byte = 32 << 10;
// A second of pause holds samples and their conversions only.
constexpr std::size_t bytes_per_pause_second = 1 << 20;
constexpr std::uint64_t milliseconds_per_second = 1000;

} // namespace

std::size_t synthesis_memory_cost(std::size_t text_bytes)
{
    return request_base_bytes + std::min(text_bytes, max_text_bytes) * bytes_per_text_byte;
}

std::size_t synthesis_memory_cost(std::size_t text_bytes, double duration_factor, std::uint64_t pause_milliseconds)
{
    const double speech = static_cast<double>(std::min(text_bytes, max_text_bytes) * bytes_per_text_byte) *
                          std::max(duration_factor, 1.0);
    return request_base_bytes + static_cast<std::size_t>(speech) +
           static_cast<std::size_t>(pause_milliseconds * bytes_per_pause_second / milliseconds_per_second);
}

} // namespace tts
