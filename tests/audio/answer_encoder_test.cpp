#include "audio/answer_encoder.h"

#include "audio/answer_rate.h"
#include "audio/pcm_encoder.h"
#include "audio/resample.h"
#include "audio/wave_file.h"
#include "ffmpeg_decoder.h"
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

using test::decode_with_ffmpeg;
using test::DecodedAudio;

constexpr const char* slt_voice = "/usr/share/festival/voices/us/cmu_us_slt_arctic_hts/hts/cmu_us_slt_arctic_hts.htsvoice";
constexpr int voice_rate = 48000;
constexpr int phrase_count = 3;

// "Hello world." as the slt voice says it (0.7 s at 48 kHz).
const std::vector<std::int16_t>& phrase()
{
    static const std::vector<std::int16_t> samples = [] {
        ConfigTree entry;
        entry.put("data.path", slt_voice);
        Synthesizer synthesizer(std::make_shared<const Voice>(".", entry));
        return synthesizer.synthesize_labels(test::read_file(TTS_TEST_FIXTURES "/hello_world_slt.lab"), "").samples;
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

// What decoders give of each lossy format: its frame, in samples at the decoded rate, and
// the silence the encoder puts before the speech that the file cannot tell decoders about.
struct CodecFrame {
    std::size_t samples;
    std::size_t leading_silence;
};

CodecFrame codec_frame(AudioFormat format, int decoded_rate)
{
    constexpr int mpeg1_lowest_rate = 32000;
    switch (format) {
    case AudioFormat::mp3:
        return {decoded_rate >= mpeg1_lowest_rate ? 1152u : 576u, 0};
    case AudioFormat::opus:
        return {static_cast<std::size_t>(decoded_rate / 50), 0};
    case AudioFormat::aac:
        return {1024, 1024};
    default:
        return {0, 0};
    }
}

// The root mean square of each 10 ms of `samples`.
std::vector<double> envelope(const std::vector<std::int16_t>& samples, int rate)
{
    constexpr int windows_per_second = 100;
    std::vector<double> levels;
    for (std::size_t k = 0;; ++k) {
        const std::size_t begin = k * static_cast<std::size_t>(rate) / windows_per_second;
        const std::size_t end = (k + 1) * static_cast<std::size_t>(rate) / windows_per_second;
        if (end > samples.size())
            return levels;
        double sum = 0.0;
        for (std::size_t i = begin; i < end; ++i)
            sum += static_cast<double>(samples[i]) * samples[i];
        levels.push_back(std::sqrt(sum / static_cast<double>(end - begin)));
    }
}

// Pearson's correlation of the common length of `a` and `b`.
double correlation(const std::vector<double>& a, const std::vector<double>& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    double mean_a = 0.0;
    double mean_b = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        mean_a += a[i] / static_cast<double>(n);
        mean_b += b[i] / static_cast<double>(n);
    }
    double ab = 0.0;
    double aa = 0.0;
    double bb = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        ab += (a[i] - mean_a) * (b[i] - mean_b);
        aa += (a[i] - mean_a) * (a[i] - mean_a);
        bb += (b[i] - mean_b) * (b[i] - mean_b);
    }
    return ab / std::sqrt(aa * bb);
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

} // namespace
} // namespace tts
