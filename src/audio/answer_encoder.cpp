/*
 * Joins resampling and encoding: each piece of samples is converted to the encoded rate, then
 * given to the encoder chosen for the format. The resampler lives on between pushes and is
 * replaced only when the input rate changes, after its tail has been encoded. finish empties the
 * resampler before the encoder, so the last samples are kept.
 */
#include "audio/answer_encoder.h"

#include "audio/codec_settings.h"
#include "audio/libav_stream.h"
#include "audio/mp3_encoder.h"
#include "audio/pcm_encoder.h"
#include "audio/sound_file_stream.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <utility>

namespace tts {

namespace {

constexpr int flac_format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
// Must stay ascending, for the binary search in encoded_rate.
constexpr std::array<int, 5> opus_rates{8000, 12000, 16000, 24000, 48000};
// The most bits an AAC frame of one channel may hold, and the samples of a frame.
constexpr int aac_frame_bits = 6144;
constexpr int aac_frame_samples = 1024;

LibavFormat opus_format()
{
    return {"libopus", "ogg", opus_bits_per_second, opus_complexity, {{"application", "audio"}}};
}

LibavFormat aac_format(int rate)
{
    // Six bits a sample at most: 48000 bits per second at 8000 Hz.
    const int bit_rate = std::min(aac_bits_per_second, aac_frame_bits * rate / aac_frame_samples);
    return {"aac", "adts", bit_rate, -1, {{"aac_coder", "fast"}}};
}

std::unique_ptr<SampleEncoder> make_encoder(AudioFormat format, int rate, Delivery delivery, WaveStrings strings)
{
    switch (format) {
    case AudioFormat::wav:
        return std::make_unique<WaveEncoder>(rate, delivery, std::move(strings));
    case AudioFormat::pcm:
        return std::make_unique<PcmEncoder>();
    case AudioFormat::mp3:
        return std::make_unique<Mp3Encoder>(rate, delivery);
    case AudioFormat::opus:
        return std::make_unique<LibavStream>(opus_format(), rate, delivery);
    case AudioFormat::flac:
        return std::make_unique<SoundFileStream>(flac_format, rate, delivery);
    case AudioFormat::aac:
        return std::make_unique<LibavStream>(aac_format(rate), rate, delivery);
    }
    // Reached only by a value that none of the cases names.
    return nullptr;
}

} // namespace

int encoded_rate(const AudioOutput& output)
{
    if (output.format != AudioFormat::opus)
        return output.sample_rate;
    // First listed rate not below the one asked for: 16000 stays, 22050 gives 24000, and anything
    // above 48000 falls back to 48000.
    const auto above = std::lower_bound(opus_rates.begin(), opus_rates.end(), output.sample_rate);
    return above == opus_rates.end() ? opus_rates.back() : *above;
}

// encoded_rate_ is declared before encoder_ and so set first; the encoder is built from it.
AnswerEncoder::AnswerEncoder(const AudioOutput& output, Delivery delivery, WaveStrings strings)
    : encoded_rate_(encoded_rate(output)),
      encoder_(make_encoder(output.format, encoded_rate_, delivery, std::move(strings)))
{
}

std::string AnswerEncoder::push(std::span<const std::int16_t> samples, int sample_rate)
{
    std::string bytes;
    // A change from 16000 to 48000 Hz ends the first conversion, and its tail is encoded ahead of
    // the new samples.
    if (!resampler_ || resampler_->input_rate() != sample_rate) {
        if (resampler_)
            bytes = encoder_->push(resampler_->finish());
        resampler_.emplace(sample_rate, encoded_rate_);
    }
    return bytes + encoder_->push(resampler_->push(samples));
}

std::string AnswerEncoder::finish()
{
    // Without an earlier push there is no resampler, and only the encoder's own ending is
    // returned.
    std::string bytes = resampler_ ? encoder_->push(resampler_->finish()) : std::string();
    return bytes + encoder_->finish();
}

std::string encode_answer(std::span<const std::int16_t> samples, int sample_rate, const AudioOutput& output,
                          WaveStrings strings)
{
    AnswerEncoder encoder(output, Delivery::whole, std::move(strings));
    std::string bytes = encoder.push(samples, sample_rate);
    return bytes + encoder.finish();
}

} // namespace tts
