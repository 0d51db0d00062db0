#pragma once
// The audio formats of an answer, with the names clients ask for them by, their MIME types
// and file extensions.

#include <array>
#include <string_view>

namespace tts {

enum class AudioFormat { wav, pcm, mp3, opus, flac, aac };

struct AudioFormatName {
    AudioFormat format;
    std::string_view name;
    std::string_view mime_type;
    std::string_view extension;
};

// `pcm` is 16-bit little-endian mono without a header; `opus` is Opus in Ogg; `aac` is AAC
// LC in ADTS frames.
inline constexpr std::array<AudioFormatName, 6> audio_formats{{
    {AudioFormat::wav, "wav", "audio/wav", "wav"},
    {AudioFormat::pcm, "pcm", "audio/pcm", "pcm"},
    {AudioFormat::mp3, "mp3", "audio/mpeg", "mp3"},
    {AudioFormat::opus, "opus", "audio/ogg", "opus"},
    {AudioFormat::flac, "flac", "audio/flac", "flac"},
    {AudioFormat::aac, "aac", "audio/aac", "aac"},
}};

const AudioFormatName& format_name(AudioFormat format);

// The format named exactly `name` (lower case). Throws AudioChoiceError (Kind::format)
// naming the formats otherwise.
AudioFormat parse_audio_format(std::string_view name);

} // namespace tts
