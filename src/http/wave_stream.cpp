/*
 * Builds the WAVE header of an open-ended stream and passes each piece of samples on as
 * little-endian PCM. The sink keeps only a reference to its stream, which must outlive it.
 */
#include "http/wave_stream.h"

#include "audio/pcm_encoder.h"

#include <cstdint>

namespace tts {
namespace {

constexpr std::uint32_t unknown_size = 0xFFFFFFFF;
constexpr std::uint16_t pcm_format = 1;
constexpr std::uint16_t bits_per_sample = 16;

// Writes the lowest byte first, whatever the machine's own byte order: 1 in 2 bytes becomes 01 00.
void put_le(std::string& out, std::uint32_t value, int bytes)
{
    for (int k = 0; k < bytes; ++k)
        out += static_cast<char>((value >> (8 * k)) & 0xFF);
}

} // namespace

std::string streaming_wave_header(int sampling_rate)
{
    const std::uint32_t block = bits_per_sample / 8;
    std::string header = "RIFF";
    put_le(header, unknown_size, 4);
    header += "WAVEfmt ";
    put_le(header, 16, 4);
    put_le(header, pcm_format, 2);
    put_le(header, 1, 2);
    put_le(header, static_cast<std::uint32_t>(sampling_rate), 4);
    // Bytes per second: 22050 Hz gives 44100.
    put_le(header, static_cast<std::uint32_t>(sampling_rate) * block, 4);
    put_le(header, block, 2);
    put_le(header, bits_per_sample, 2);
    header += "data";
    put_le(header, unknown_size, 4);
    return header;
}

void WaveStreamSink::audio(std::span<const std::int16_t> samples) { stream_(little_endian_pcm(samples)); }

} // namespace tts
