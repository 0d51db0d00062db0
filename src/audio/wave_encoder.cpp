/*
 * Encodes an answer in one of two ways, chosen by the delivery. A stream gets a fixed header in
 * front of its first piece and then raw samples, while a whole answer is collected and handed to
 * SoundFileEncoder at the end.
 */
#include "audio/wave_encoder.h"

#include "audio/pcm_encoder.h"
#include "audio/sound_file_encoder.h"
#include "platform/byte_order.h"

#include <sndfile.h>

#include <utility>

namespace tts {

namespace {

constexpr std::uint32_t unknown_size = 0xFFFFFFFF;
constexpr std::uint32_t format_chunk_size = 16;
constexpr std::uint16_t pcm_format = 1;
constexpr std::uint16_t channel_count = 1;
constexpr std::uint16_t bytes_per_sample = sizeof(std::int16_t);
constexpr std::uint16_t bits_per_sample = 8 * bytes_per_sample;

} // namespace

std::string streamed_wave_header(int sample_rate)
{
    const auto rate = static_cast<std::uint32_t>(sample_rate);
    std::string header = "RIFF";
    append_le32(header, unknown_size);
    header += "WAVEfmt ";
    append_le32(header, format_chunk_size);
    append_le16(header, pcm_format);
    append_le16(header, channel_count);
    append_le32(header, rate);
    // Bytes per second: 16000 Hz gives 32000, with 2 bytes per sample frame in the next field.
    append_le32(header, rate * channel_count * bytes_per_sample);
    append_le16(header, channel_count * bytes_per_sample);
    append_le16(header, bits_per_sample);
    header += "data";
    append_le32(header, unknown_size);
    return header;
}

WaveEncoder::WaveEncoder(int sample_rate, Delivery delivery, WaveStrings strings)
    : sample_rate_(sample_rate), delivery_(delivery), strings_(std::move(strings))
{
}

std::string WaveEncoder::header_once()
{
    // Sets the flag and tests its old value in one step, so only the first call gets past here.
    if (std::exchange(header_sent_, true))
        return {};
    return streamed_wave_header(sample_rate_);
}

std::string WaveEncoder::push(std::span<const std::int16_t> samples)
{
    // Even an empty first piece sends the header.
    if (delivery_ == Delivery::streamed)
        return header_once() + little_endian_pcm(samples);
    samples_.insert(samples_.end(), samples.begin(), samples.end());
    return {};
}

std::string WaveEncoder::finish()
{
    // Empty after any push; without one, the stream still becomes a header with no samples.
    if (delivery_ == Delivery::streamed)
        return header_once();
    SoundFileEncoder file;
    file.sample_rate = sample_rate_;
    // The samples and strings are moved out, so a second call would find them gone. The rate is
    // kept, with no conversion to 16000 Hz.
    file.assign_samples(0, std::move(samples_));
    file.set_string(SF_STR_TITLE, std::move(strings_.title));
    file.set_string(SF_STR_COMMENT, std::move(strings_.comment));
    return file.write_to_stream();
}

} // namespace tts
