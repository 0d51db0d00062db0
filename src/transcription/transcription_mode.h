#pragma once

#include <cstdint>

namespace tts {

// How a voice turns text into labels.
enum class TranscriptionMode : std::int32_t { rhvoice = 0, festival = 1 };

} // namespace tts
