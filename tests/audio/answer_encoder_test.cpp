#include "audio/answer_encoder.h"
#include "support/test_data.h"

#include "audio/answer_rate.h"
#include "audio/pcm_encoder.h"
#include "audio/resample.h"
#include "audio/wave_encoder.h"
#include "audio/wave_file.h"
#include "audio/wave_file_reader.h"
#include "audio/decoded_audio.h"
#include "speech/synthesizer.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace tts {
namespace {

using test::codec_frame;
using test::CodecFrame;
using test::correlation;
using test::decode_with_ffmpeg;
using test::DecodedAudio;
using test::envelope;

const std::string slt_voice = test::slt_voice_file.string();
constexpr int voice_rate = 48000;
constexpr int phrase_count = 3;

// "Hello world." as the slt voice says it (0.7 s at 48 kHz).
const std::vector<std::int16_t>& phrase()
{
    static const std::vector<std::int16_t> samples = [] {
        ConfigTree entry;
        entry.put("data.path", slt_voice);
        Synthesizer synthesizer(std::make_shared<const Voice>(".", entry));
        return synthesizer.synthesize_labels(test::read_file(test::fixture_file("hello_world_slt.lab")), "").samples;
    }();
    return samples;
}

// An answer of three phrases.
std::vector<std::int16_t> answer_samples()
{
    std::vector<std::int16_t> samples;
    for (int i = 0; i < phrase_count; ++i)
        samples.insert(samples.end(), phrase().begin(), phrase().end());
    return samples;
}

// The answer handed over in pieces of uneven length, cut inside words.
std::string streamed_answer(const AudioOutput& output)
{
    const std::vector<std::int16_t> samples = answer_samples();
    AnswerEncoder encoder(output, Delivery::streamed);
    std::string bytes;
    std::size_t offset = 0;
    for (const std::size_t cut : {std::size_t{20011}, std::size_t{61237}, std::size_t{77777}, samples.size()}) {
        bytes += encoder.push(std::span(samples).subspan(offset, cut - offset), voice_rate);
        offset = cut;
    }
    return bytes + encoder.finish();
}

bool lossless(AudioFormat format)
{
    return format == AudioFormat::wav || format == AudioFormat::pcm || format == AudioFormat::flac;
}

struct OutputCase {
    AudioFormat format;
    int rate;
};

void PrintTo(const OutputCase& c, std::ostream* os)
{
    *os << format_name(c.format).name << ' ' << c.rate;
}

std::vector<OutputCase> every_output()
{
    std::vector<OutputCase> cases;
    for (const AudioFormatName& format : audio_formats)
        for (const int rate : answer_rates)
            cases.push_back({format.format, rate});
    return cases;
}

std::string case_name(const testing::TestParamInfo<OutputCase>& info)
{
    return std::string(format_name(info.param.format).name) + std::to_string(info.param.rate);
}

class WholeAnswer : public testing::TestWithParam<OutputCase> {};

// The WAVE answer's samples are the voice's converted once to the rate; the lossless
// formats decode to exactly those, the lossy ones to the same length within one frame
// with the same loudness over time.
TEST_P(WholeAnswer, DecodesToTheConvertedSpeech)
{
    const OutputCase& c = GetParam();
    const std::vector<std::int16_t> expected = resample(answer_samples(), voice_rate, c.rate);
    const DecodedAudio decoded = decode_with_ffmpeg(encode_answer(answer_samples(), voice_rate, {c.format, c.rate}),
                                                    c.format, c.rate);
    // Opus decoders give 48 kHz whatever was encoded.
    EXPECT_EQ(decoded.sample_rate, c.format == AudioFormat::opus ? 48000 : c.rate);
    if (lossless(c.format)) {
        EXPECT_EQ(decoded.samples, expected);
        return;
    }
    const CodecFrame frame = codec_frame(c.format, decoded.sample_rate);
    const double expected_length = static_cast<double>(expected.size()) * decoded.sample_rate / c.rate;
    ASSERT_GE(decoded.samples.size(), frame.leading_silence);
    const std::vector<std::int16_t> speech(decoded.samples.begin() + static_cast<std::ptrdiff_t>(frame.leading_silence),
                                           decoded.samples.end());
    EXPECT_LE(std::abs(static_cast<double>(speech.size()) - expected_length), static_cast<double>(frame.samples))
        << speech.size() << " samples decoded, " << expected_length << " expected";
    const double similarity = correlation(envelope(speech, decoded.sample_rate), envelope(expected, c.rate));
    EXPECT_GT(similarity, 0.99);
}

INSTANTIATE_TEST_SUITE_P(Answer, WholeAnswer, testing::ValuesIn(every_output()), case_name);

// The bytes before the first FLAC frame's: "fLaC", the STREAMINFO block's header and its 34
// bytes, where a stream leaves the totals unknown.
constexpr std::size_t flac_stream_info_end = 42;

class StreamedAnswer : public testing::TestWithParam<OutputCase> {};

// Phrase by phrase, an answer is the whole answer as far as its format allows: the same
// samples, and the same bytes but for the totals a stream cannot know when it starts.
TEST_P(StreamedAnswer, EqualsTheWholeAnswer)
{
    const OutputCase& c = GetParam();
    const AudioOutput output{c.format, c.rate};
    const std::string whole = encode_answer(answer_samples(), voice_rate, output);
    const std::string streamed = streamed_answer(output);
    const std::vector<std::int16_t> expected = resample(answer_samples(), voice_rate, c.rate);
    switch (c.format) {
    case AudioFormat::wav:
        // Sizes "unknown" in the header, which decoders read as "up to the end".
        EXPECT_EQ(streamed, streamed_wave_header(c.rate) + little_endian_pcm(expected));
        EXPECT_EQ(decode_with_ffmpeg(streamed, c.format).samples, expected);
        break;
    case AudioFormat::pcm:
    case AudioFormat::aac:
        EXPECT_EQ(streamed, whole);
        break;
    case AudioFormat::flac:
        ASSERT_EQ(streamed.size(), whole.size());
        EXPECT_EQ(streamed.substr(0, 8), whole.substr(0, 8));
        EXPECT_NE(streamed.substr(8, flac_stream_info_end - 8), whole.substr(8, flac_stream_info_end - 8));
        EXPECT_EQ(streamed.substr(flac_stream_info_end), whole.substr(flac_stream_info_end));
        EXPECT_EQ(decode_with_ffmpeg(streamed, c.format).samples, expected);
        break;
    case AudioFormat::mp3:
        // The whole answer's first frame is LAME's information frame, which a stream has not.
        ASSERT_LT(streamed.size(), whole.size());
        EXPECT_EQ(whole.substr(whole.size() - streamed.size()), streamed);
        break;
    case AudioFormat::opus:
        // Other pages, the same packets.
        EXPECT_EQ(decode_with_ffmpeg(streamed, c.format).samples, decode_with_ffmpeg(whole, c.format).samples);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Answer, StreamedAnswer, testing::ValuesIn(every_output()), case_name);

// What a stream may hold back after a piece: the converter's delay (at most 0.15 s from
// 48 kHz to these rates) and the encoder's unfinished frames (a FLAC frame of 4096 samples,
// two frames of MP3 or AAC, a 20 ms Opus packet and the encoder's look-ahead).
constexpr double most_held_back_seconds = 0.4;

class FirstPhrase : public testing::TestWithParam<OutputCase> {};

// A streamed answer's first bytes go out with its first phrase and decode to most of it.
TEST_P(FirstPhrase, GoesOutWithItsAudio)
{
    const OutputCase& c = GetParam();
    AnswerEncoder encoder({c.format, c.rate}, Delivery::streamed);
    const std::string first = encoder.push(phrase(), voice_rate);
    const DecodedAudio decoded = decode_with_ffmpeg(first, c.format, c.rate);
    ASSERT_GT(decoded.sample_rate, 0);
    const double phrase_seconds = static_cast<double>(phrase().size()) / voice_rate;
    EXPECT_GE(static_cast<double>(decoded.samples.size()) / decoded.sample_rate, phrase_seconds - most_held_back_seconds);
}

std::vector<OutputCase> outputs_at(std::initializer_list<int> rates)
{
    std::vector<OutputCase> cases;
    for (const AudioFormatName& format : audio_formats)
        for (const int rate : rates)
            cases.push_back({format.format, rate});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Answer, FirstPhrase, testing::ValuesIn(outputs_at({16000, 24000, 48000})), case_name);

// Runs of voices of different rates: each run is converted on its own, whole.
TEST(AnswerEncoder, ConvertsEachRunOfOneRateOnItsOwn)
{
    const std::vector<std::int16_t> run_22k = resample(phrase(), voice_rate, 22050);
    AnswerEncoder encoder({AudioFormat::pcm, 16000}, Delivery::streamed);
    std::string bytes = encoder.push(std::span(phrase()).first(20000), voice_rate);
    bytes += encoder.push(std::span(phrase()).subspan(20000), voice_rate);
    bytes += encoder.push(run_22k, 22050);
    bytes += encoder.push(phrase(), voice_rate);
    bytes += encoder.finish();

    std::vector<std::int16_t> expected = resample(phrase(), voice_rate, 16000);
    for (const auto& run : {resample(run_22k, 22050, 16000), resample(phrase(), voice_rate, 16000)})
        expected.insert(expected.end(), run.begin(), run.end());
    EXPECT_EQ(bytes, little_endian_pcm(expected));
}

struct VoiceCase {
    int rate;
    std::string title;
    std::string comment;
};

void PrintTo(const VoiceCase& c, std::ostream* os)
{
    *os << c.rate << " Hz \"" << c.title << "\" \"" << c.comment << '"';
}

class DefaultAnswer : public testing::TestWithParam<VoiceCase> {};

// A whole WAVE answer at 16000 Hz is the line protocol's file.
TEST_P(DefaultAnswer, IsTheLineProtocolFile)
{
    const VoiceCase& c = GetParam();
    const std::vector<std::int16_t> samples = resample(phrase(), voice_rate, c.rate);
    EXPECT_EQ(encode_answer(samples, c.rate, {AudioFormat::wav, 16000}, {c.title, c.comment}),
              encode_wave_file(samples, c.rate, c.title, c.comment));
}

INSTANTIATE_TEST_SUITE_P(Answer, DefaultAnswer,
                         testing::Values(VoiceCase{48000, "Hello world.", "happy"}, VoiceCase{22050, "Hello.", ""},
                                         VoiceCase{16000, "", ""}, VoiceCase{44100, "", "sad"}));

TEST(WaveEncoder, StreamedHeaderIsAWaveHeaderOfUnknownSize)
{
    const auto le16_at = [](const std::string& bytes, std::size_t offset) {
        return static_cast<unsigned>(static_cast<unsigned char>(bytes[offset])) |
               static_cast<unsigned>(static_cast<unsigned char>(bytes[offset + 1])) << 8;
    };
    for (const int rate : {16000, 22050}) {
        SCOPED_TRACE(rate);
        const std::string header = streamed_wave_header(rate);
        ASSERT_EQ(header.size(), 44U);
        // Sizes unknown; 16-bit PCM, one channel, at `rate`.
        EXPECT_EQ(test::le32_at(header, 4), 0xFFFFFFFFU);
        EXPECT_EQ(test::le32_at(header, 40), 0xFFFFFFFFU);
        EXPECT_EQ(le16_at(header, 20), 1U) << "format";
        EXPECT_EQ(le16_at(header, 22), 1U) << "channels";
        EXPECT_EQ(test::le32_at(header, 24), static_cast<std::uint32_t>(rate));
        EXPECT_EQ(test::le32_at(header, 28), static_cast<std::uint32_t>(rate) * 2) << "bytes per second";
        EXPECT_EQ(le16_at(header, 32), 2U) << "block size";
        EXPECT_EQ(le16_at(header, 34), 16U) << "bits per sample";
    }
}

} // namespace
} // namespace tts
