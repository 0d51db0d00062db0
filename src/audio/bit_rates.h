#pragma once
// The bit rates of the lossy formats, chosen for speech in one channel:
// - mp3: 64 kb/s, constant (LAME; MPEG-1 layer III at 44.1 and 48 kHz, MPEG-2 at 16 to
//   24 kHz, MPEG-2.5 at 8 kHz).
// - opus: 32 kb/s, variable (libopus in Ogg, 20 ms packets).
// - aac: 64 kb/s (FFmpeg's AAC-LC encoder), 48 kb/s at 8 kHz, the most an AAC frame of
//   one channel holds at that rate.

namespace tts {

inline constexpr int mp3_kilobits_per_second = 64;
inline constexpr int opus_bits_per_second = 32000;
inline constexpr int aac_bits_per_second = 64000;

} // namespace tts
