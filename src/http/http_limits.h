#pragma once
// How much an HTTP client may send and how long it may take.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace tts {

inline constexpr std::size_t max_body_bytes = 64 << 10;
// A request head may hold a MaryTTS query whose text is as long as a body's could be.
inline constexpr std::uint32_t max_head_bytes = 64 << 10;
// A request head must arrive within this of its first byte.
inline constexpr std::chrono::seconds head_timeout{10};
// An idle keep-alive connection closes after this.
inline constexpr std::chrono::seconds idle_timeout{60};
// How long a request body, or the writing of an answer, may take.
inline constexpr std::chrono::seconds transfer_timeout{60};
// What a connection reads at a time while it waits or watches for its client leaving.
inline constexpr std::size_t idle_read_bytes = 4096;

} // namespace tts
