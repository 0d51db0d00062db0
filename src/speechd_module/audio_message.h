#pragma once
// The 705 AUDIO message by which a module hands speech-dispatcher its sound: the track's
// format on "705-" lines, then "705-AUDIO", a NUL byte and the samples, HDLC-escaped so
// that they hold no line feed, then "705 AUDIO".

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tts::speechd {

inline constexpr char hdlc_escape_byte = 0x7d;
inline constexpr char hdlc_invert_bit = 0x20;

// Every line feed and escape byte becomes the escape byte and the byte with bit 5 inverted.
std::string hdlc_escape(std::string_view bytes);
// The inverse; throws std::invalid_argument for an escape byte at the end.
std::string hdlc_unescape(std::string_view escaped);

// The whole message for 16-bit little-endian mono samples at `sample_rate`.
std::string audio_message(std::span<const std::int16_t> samples, int sample_rate);

} // namespace tts::speechd
