#include "audio/answer_encoder.h"

#include "audio/aac_encoder.h"
#include "audio/mp3_encoder.h"
#include "audio/opus_encoder.h"
#include "audio/pcm_encoder.h"
#include "audio/sound_file_stream.h"

#include <sndfile.h>

#include <utility>

namespace tts {

namespace {

constexpr int flac_format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;

int rate_encoded(const AudioOutput& output)
{
    return output.format == AudioFormat::opus ? opus_rate(output.sample_rate) : output.sample_rate;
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
        return make_opus_encoder(rate, delivery);
    case AudioFormat::flac:
        return std::make_unique<SoundFileStream>(flac_format, rate, delivery);
    case AudioFormat::aac:
        return std::make_unique<AacEncoder>(rate);
    }
    return nullptr;
}

} // namespace

AnswerEncoder::AnswerEncoder(const AudioOutput& output, Delivery delivery, WaveStrings strings)
    : encoded_rate_(rate_encoded(output)),
      encoder_(make_encoder(output.format, encoded_rate_, delivery, std::move(strings)))
{
}

std::string AnswerEncoder::push(std::span<const std::int16_t> samples, int sample_rate)
{
    std::string bytes;
    if (!resampler_ || resampler_->input_rate() != sample_rate) {
        if (resampler_)
            bytes = encoder_->push(resampler_->finish());
        resampler_.emplace(sample_rate, encoded_rate_);
    }
    return bytes + encoder_->push(resampler_->push(samples));
}

std::string AnswerEncoder::finish()
{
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
