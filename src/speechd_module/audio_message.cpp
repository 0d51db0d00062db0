/*
 * Builds the sound message for speech-dispatcher: samples become little-endian bytes, the bytes
 * are escaped, and the format lines go in front. The escaping can be undone by its counterpart
 * here.
 */
#include "speechd_module/audio_message.h"

#include <stdexcept>

namespace tts::speechd {

std::string hdlc_escape(std::string_view bytes)
{
    std::string escaped;
    // Room for about one escape in 64 bytes; with more of them the string just grows.
    escaped.reserve(bytes.size() + bytes.size() / 64 + 8);
    for (const char byte : bytes) {
        if (byte == '\n' || byte == hdlc_escape_byte) {
            escaped += hdlc_escape_byte;
            // A line feed, 0x0a, goes out as 0x7d 0x2a, and the escape byte itself as 0x7d 0x5d.
            escaped += static_cast<char>(byte ^ hdlc_invert_bit);
        } else {
            escaped += byte;
        }
    }
    return escaped;
}

std::string hdlc_unescape(std::string_view escaped)
{
    std::string bytes;
    bytes.reserve(escaped.size());
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] != hdlc_escape_byte) {
            bytes += escaped[i];
            continue;
        }
        if (++i == escaped.size())
            throw std::invalid_argument("escape byte at the end of the audio data");
        bytes += static_cast<char>(escaped[i] ^ hdlc_invert_bit);
    }
    return bytes;
}

std::string audio_message(std::span<const std::int16_t> samples, int sample_rate)
{
    std::string raw;
    raw.reserve(samples.size() * 2);
    for (const std::int16_t sample : samples) {
        // Unsigned, so that the shift brings in zeros: -2 is 0xfffe and gives the bytes 0xfe,
        // 0xff.
        const auto value = static_cast<std::uint16_t>(sample);
        raw += static_cast<char>(value & 0xff);
        raw += static_cast<char>(value >> 8);
    }
    std::string message = "705-bits=16\n705-num_channels=1\n705-sample_rate=" + std::to_string(sample_rate) +
                          "\n705-num_samples=" + std::to_string(samples.size()) + "\n705-big_endian=0\n705-AUDIO";
    // Added by itself, because a NUL inside the literal would end it there.
    message += '\0';
    message += hdlc_escape(raw);
    message += "\n705 AUDIO\n";
    return message;
}

} // namespace tts::speechd
