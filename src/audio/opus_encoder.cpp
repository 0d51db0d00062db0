#include "audio/opus_encoder.h"

#include "audio/audio_encoding_error.h"
#include "audio/bit_rates.h"
#include "audio/sound_file_stream.h"

#include <sndfile.h>

#include <algorithm>
#include <array>

namespace tts {

namespace {

constexpr std::array<int, 5> opus_rates{8000, 12000, 16000, 24000, 48000};
constexpr double ogg_page_milliseconds = 100.0;
// libsndfile sets Opus's bit rate from a compression level q in [0, 1] as
// (int)((1 - q) * 250000 + 6000) bits per second.
constexpr double lowest_bit_rate = 6000.0;
constexpr double bit_rate_span = 250000.0;
// Aims half a bit above the rate wanted, so that the truncation gives it exactly.
constexpr double compression_level = 1.0 - (opus_bits_per_second - lowest_bit_rate + 0.5) / bit_rate_span;

} // namespace

int opus_rate(int sample_rate)
{
    const auto above = std::lower_bound(opus_rates.begin(), opus_rates.end(), sample_rate);
    return above == opus_rates.end() ? opus_rates.back() : *above;
}

std::unique_ptr<SampleEncoder> make_opus_encoder(int sample_rate, Delivery delivery)
{
    auto encoder = std::make_unique<SoundFileStream>(SF_FORMAT_OGG | SF_FORMAT_OPUS, sample_rate, delivery);
    if (encoder->set(SFC_SET_COMPRESSION_LEVEL, compression_level) != SF_TRUE)
        throw AudioEncodingError("Encoding failed: libopus refused the bit rate");
    // libsndfile answers this setting with SF_FALSE whether or not it took it.
    encoder->set(SFC_SET_OGG_PAGE_LATENCY_MS, ogg_page_milliseconds);
    return encoder;
}

} // namespace tts
