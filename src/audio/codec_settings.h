#pragma once
// The settings of the lossy formats, chosen for speech in one channel and for an encoding
// that costs a small part of a request's rendering:
// - mp3: 64 kb/s, constant (LAME at its quality 7, "ok quality, really fast"; MPEG-1
//   layer III at 44.1 and 48 kHz, MPEG-2 at 16 to 24 kHz, MPEG-2.5 at 8 kHz).
// - opus: 32 kb/s, variable, 20 ms packets (libopus for general audio at complexity 5 of
//   10, the lowest that keeps its pitch pre-filter for voiced speech; in Ogg).
// - aac: 64 kb/s (FFmpeg's AAC-LC encoder with its fast coder, which its authors find the
//   better one from 64 kb/s), 48 kb/s at 8 kHz, the most an AAC frame of one channel holds
//   at that rate.

namespace tts {

inline constexpr int mp3_kilobits_per_second = 64;
inline constexpr int lame_quality = 7;
inline constexpr int opus_bits_per_second = 32000;
inline constexpr int opus_complexity = 5;
inline constexpr int aac_bits_per_second = 64000;

} // namespace tts
