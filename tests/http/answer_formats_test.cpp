// Answers in the formats and at the rates clients ask for, from the real server process
// (fake Festival, the slt model): decoded with Debian's ffmpeg and compared with the WAVE
// answer at the same rate.

#include "audio/answer_rate.h"
#include "audio/audio_format.h"
#include "audio/decoded_audio.h"
#include "audio/pcm_encoder.h"
#include "audio/pitch_measure.h"
#include "audio/wave_file_reader.h"
#include "platform/base64.h"
#include "http_client.h"
#include "support/runtime_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace tts {
namespace {

namespace http = boost::beast::http;
using nlohmann::json;

// The suite starts one server over a prepared runtime folder, and each test posts JSON requests to
// it. The native endpoint's WAVE answer is the reference for the format tests: wave_answer fetches
// it, wave_samples decodes it, and expect_same_speech compares another format's decoded audio with
// it. Further tests compare streamed and event answers with whole ones, check the messages of
// refusals, and exercise the OpenAI endpoints, where the emotion profiles written into the config
// give the pitch changes that are measured.
const std::string hello = "Hello there.";

// Decides how strictly an answer is compared: these formats must give back the reference's samples
// exactly, while the others change the samples and are judged by length and loudness.
bool lossless(AudioFormat format)
{
    return format == AudioFormat::wav || format == AudioFormat::pcm || format == AudioFormat::flac;
}

// The slt model with profiles for the positive and negative classes, whose random bits
// are all zero.
std::string config_with_emotions()
{
    std::string config = test::fake_festival_config(test::slt_voice_file);
    // The emotion blocks go in just before the last closing brace, so they are nested inside the
    // block which that brace ends. Appended after it, they would stand outside the voice they
    // belong to.
    config.insert(config.rfind('}'), "    emotion\n    {\n        emo_start happiness\n        emo_finish neutral\n"
                                     "        f0_start 4\n        f0_finish 4\n        speed_start 1\n"
                                     "        speed_finish 1\n    }\n"
                                     "    emotion\n    {\n        emo_start boredom\n        emo_finish neutral\n"
                                     "        f0_start -4\n        f0_finish -4\n        speed_start 1\n"
                                     "        speed_finish 1\n    }\n");
    return config;
}

// The folder and the server belong to the suite, not to a single test, so the process starts only
// once. A test added here must leave the config and the server's state as it found them, since the
// others use the same process.
class AnswerFormats : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        runtime = std::make_unique<test::RuntimeFolder>(test::FestivalKind::fake);
        runtime->write_config(config_with_emotions());
        // Each profile has a file named after its start and finish classes, such as
        // "random.happiness-neutral.data", so these names must follow the emo_start and emo_finish
        // values in the config. Both the files and the config are written before the server
        // starts.
        for (const char* pair : {"happiness-neutral", "boredom-neutral"})
            test::write_file(runtime->path() / ("random." + std::string(pair) + ".data"), std::string(4096, '\0'));
        server = std::make_unique<test::HttpServerProcess>(runtime->path());
    }
    static void TearDownTestSuite()
    {
        // The reverse of the order of creation: the process runs on the folder's path, so it is
        // ended before the folder object goes.
        server.reset();
        runtime.reset();
    }

    // The WAVE answer to `body` at `rate`.
    static std::string wave_answer(json body, int rate)
    {
        // The body is a copy, so the caller's request stays as it was. A format or rate already in
        // it is replaced, which lets a test pass a request made for another format and still get
        // the WAVE answer.
        body["format"] = "wav";
        body["sample_rate"] = rate;
        test::HttpClient client = server->client();
        const test::HttpAnswer answer = client.post("/api/speech", body.dump());
        // EXPECT and not ASSERT, because googletest's ASSERT macros return without a value and so
        // do not compile in a function that returns one.
        EXPECT_EQ(answer.result(), http::status::ok) << answer.body();
        return answer.body();
    }

    // Its samples.
    static std::vector<std::int16_t> wave_samples(const json& body, int rate)
    {
        const test::DecodedWave wave = test::decode_wave(wave_answer(body, rate));
        EXPECT_EQ(wave.info.samplerate, rate);
        return wave.samples;
    }

    // `decoded` is `expected` (at `rate`): exactly for a lossless format, else within one
    // codec frame of its length with the same loudness over time.
    static void expect_same_speech(const test::DecodedAudio& decoded, const std::vector<std::int16_t>& expected,
                                   AudioFormat format, int rate)
    {
        if (lossless(format)) {
            EXPECT_EQ(decoded.sample_rate, rate);
            EXPECT_EQ(decoded.samples, expected);
            return;
        }
        // Opus decoders give 48 kHz whatever was encoded.
        EXPECT_EQ(decoded.sample_rate, format == AudioFormat::opus ? 48000 : rate);
        // The frame is asked for at the decoded rate, not the requested one, because its counts
        // are applied to the decoded samples. For Opus that is 48000 even when the request said
        // 16000.
        const test::CodecFrame frame = test::codec_frame(format, decoded.sample_rate);
        // Guards the iterator arithmetic below, which would run past the end if there were fewer
        // samples than leading silence. A failure here leaves only this helper; the calling test
        // goes on with its next format.
        ASSERT_GE(decoded.samples.size(), frame.leading_silence);
        const std::vector<std::int16_t> speech(decoded.samples.begin() + static_cast<std::ptrdiff_t>(frame.leading_silence),
                                               decoded.samples.end());
        // The reference's length converted to the decoded rate: 8000 samples at 16000 Hz are half
        // a second, so Opus decoded at 48000 Hz should give about 24000.
        const double length = static_cast<double>(expected.size()) * decoded.sample_rate / rate;
        EXPECT_LE(std::abs(static_cast<double>(speech.size()) - length), static_cast<double>(frame.samples));
        // Each envelope is computed with its own signal's rate, so the two can be compared over
        // time although their sample counts may differ.
        EXPECT_GT(test::correlation(test::envelope(speech, decoded.sample_rate), test::envelope(expected, rate)), 0.95);
    }

    static inline std::unique_ptr<test::RuntimeFolder> runtime;
    static inline std::unique_ptr<test::HttpServerProcess> server;
};

TEST_F(AnswerFormats, EveryFormatAndRateDecodesToTheWaveAnswersSpeech)
{
    test::HttpClient client = server->client();
    const json body = {{"text", hello}};
    for (const int rate : answer_rates) {
        const std::vector<std::int16_t> expected = wave_samples(body, rate);
        // At least a tenth of a second, for example more than 2400 samples at 24000 Hz, so that an
        // empty reference cannot match empty answers.
        ASSERT_GT(expected.size(), static_cast<std::size_t>(rate / 10));
        for (const AudioFormatName& format : audio_formats) {
            SCOPED_TRACE(std::string(format.name) + " at " + std::to_string(rate));
            json asked = body;
            asked["format"] = format.name;
            asked["sample_rate"] = rate;
            const test::HttpAnswer answer = client.post("/api/speech", asked.dump());
            ASSERT_EQ(answer.result(), http::status::ok) << answer.body();
            EXPECT_EQ(std::string(answer[http::field::content_type]), format.mime_type);
            // The rate is handed to the decoder because raw PCM has no header that states it.
            expect_same_speech(test::decode_with_ffmpeg(answer.body(), format.format, rate), expected, format.format,
                               rate);
        }
    }
}

// Streamed as it is rendered, an answer is the whole answer as far as its format allows
// (here a text of one phrase, which both render alike), and its audio events carry the
// stream's very bytes (a WAVE stream's samples without its header).
TEST_F(AnswerFormats, StreamedAnswersAndEventsCarryTheWholeAnswersSpeech)
{
    constexpr int rate = 24000;
    // The plain PCM layout of a WAVE file: 12 bytes of RIFF header, 24 of format chunk and 8 that
    // open the data chunk.
    constexpr std::size_t streamed_wave_header_bytes = 44;
    test::HttpClient client = server->client();
    for (const AudioFormatName& format : audio_formats) {
        SCOPED_TRACE(format.name);
        const json asked = {{"text", hello}, {"format", format.name}, {"sample_rate", rate}};
        const std::string whole = client.post("/api/speech", asked.dump()).body();
        json streamed = asked;
        streamed["stream"] = true;
        const test::HttpAnswer stream = client.post("/api/speech", streamed.dump());
        ASSERT_EQ(stream.result(), http::status::ok) << stream.body();
        EXPECT_EQ(std::string(stream[http::field::content_type]), format.mime_type);
        const std::string& bytes = stream.body();
        switch (format.format) {
        case AudioFormat::wav:
            // Only the samples are compared, since a header sent while the speech is still being
            // rendered cannot be expected to hold the final sizes.
            EXPECT_EQ(bytes.substr(streamed_wave_header_bytes), little_endian_pcm(test::decode_wave(whole).samples));
            break;
        case AudioFormat::pcm:
        case AudioFormat::aac:
            EXPECT_EQ(bytes, whole);
            break;
        case AudioFormat::mp3:
            // The whole file's first frame is LAME's information frame, which a stream cannot have.
            ASSERT_LT(bytes.size(), whole.size());
            // Together with the shorter length, this means that the whole file has extra bytes at
            // its front and nowhere else.
            EXPECT_TRUE(whole.ends_with(bytes));
            break;
        case AudioFormat::flac:
        case AudioFormat::opus:
            // A stream's FLAC header leaves its totals unknown; its Ogg pages end with each piece.
            EXPECT_EQ(test::decode_with_ffmpeg(bytes, format.format).samples,
                      test::decode_with_ffmpeg(whole, format.format).samples);
            break;
        }

        // Built from the plain request and not from the streamed one, so "events" is tested
        // without "stream" set.
        json events = asked;
        events["events"] = true;
        const test::HttpAnswer answer = client.post("/api/speech", events.dump());
        ASSERT_EQ(answer.result(), http::status::ok) << answer.body();
        std::string audio;
        std::istringstream lines(answer.body());
        std::string event;
        // An "event: " line (7 characters) sets the kind for the "data: " lines (6 characters)
        // after it, so data of other events, such as the last one, stays out of the audio. Each
        // piece is decoded by itself, because base64 padding may end any of them; a piece that
        // does not decode makes value() throw and fails the test.
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("event: "))
                event = line.substr(7);
            else if (line.starts_with("data: ") && event == "audio")
                audio += base64_decode(line.substr(6)).value();
        }
        EXPECT_TRUE(audio == (format.format == AudioFormat::wav ? bytes.substr(streamed_wave_header_bytes) : bytes));
        // The request may name any format here, but wave_answer replaces it, so the count is of
        // samples at the answer's rate and not of encoded bytes.
        const std::size_t samples = test::decode_wave(wave_answer(asked, rate)).samples.size();
        // The event's name and its data are searched for as one string, so the count must stand in
        // the "end" event itself.
        EXPECT_NE(answer.body().find("event: end\ndata: {\"samples\":" + std::to_string(samples) + "}"),
                  std::string::npos);
    }
}

TEST_F(AnswerFormats, FormatsAndRatesAnAnswerCannotHaveAreRefusedNamingTheAllowedOnes)
{
    // "MP3" is refused, so format names are matched with their case. A string or a fraction as the
    // rate is reported as a wrong type, unlike a whole number that is not in the list.
    const struct {
        json body;
        std::string message;
    } cases[] = {
        {{{"text", hello}, {"format", "ogg"}}, "use one of wav, pcm, mp3, opus, flac, aac"},
        {{{"text", hello}, {"format", "MP3"}}, "use one of wav, pcm, mp3, opus, flac, aac"},
        {{{"text", hello}, {"format", 3}}, "\"format\" must be a string"},
        {{{"text", hello}, {"sample_rate", 11025}}, "use one of 8000, 16000, 22050, 24000, 44100, 48000 Hz"},
        {{{"text", hello}, {"sample_rate", -16000}}, "use one of 8000, 16000, 22050, 24000, 44100, 48000 Hz"},
        {{{"text", hello}, {"sample_rate", "16000"}}, "\"sample_rate\" must be a whole number"},
        {{{"text", hello}, {"sample_rate", 16000.5}}, "\"sample_rate\" must be a whole number"},
    };
    test::HttpClient client = server->client();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.dump());
        const test::HttpAnswer answer = client.post("/api/speech", c.body.dump());
        EXPECT_EQ(answer.result(), http::status::bad_request);
        EXPECT_NE(test::error_text(answer).find(c.message), std::string::npos) << answer.body();
    }
}

// OpenAI's streams: the file's bytes as they are rendered, or server-sent events of them
// ("speech.audio.delta" with base64 audio, then "speech.audio.done").
TEST_F(AnswerFormats, OpenAiStreamsTheFileOrItsEvents)
{
    test::HttpClient client = server->client();
    // FLAC is lossless, so the decoded samples can be compared exactly even where the streamed
    // bytes differ from the file's.
    const json whole = {{"input", hello}, {"voice", "slt"}, {"response_format", "flac"}};
    const test::HttpAnswer file = client.post("/v1/audio/speech", whole.dump());
    ASSERT_EQ(file.result(), http::status::ok) << file.body();
    const std::vector<std::int16_t> expected = test::decode_with_ffmpeg(file.body(), AudioFormat::flac).samples;

    json audio = whole;
    audio["stream_format"] = "audio";
    const test::HttpAnswer streamed = client.post("/v1/audio/speech", audio.dump());
    ASSERT_EQ(streamed.result(), http::status::ok) << streamed.body();
    EXPECT_EQ(streamed[http::field::transfer_encoding], "chunked");
    EXPECT_EQ(test::decode_with_ffmpeg(streamed.body(), AudioFormat::flac).samples, expected);

    json sse = whole;
    sse["stream_format"] = "sse";
    const test::HttpAnswer events = client.post("/v1/audio/speech", sse.dump());
    ASSERT_EQ(events.result(), http::status::ok) << events.body();
    EXPECT_EQ(events[http::field::content_type], "text/event-stream");
    std::vector<json> data;
    std::istringstream lines(events.body());
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("data: "))
            data.push_back(json::parse(line.substr(6)));
    // One delta and the closing event at the least; this also makes the data.back() calls below
    // valid.
    ASSERT_GE(data.size(), 2U);
    std::string bytes;
    // Stops before the last entry, which is the closing event and has no audio.
    for (std::size_t k = 0; k + 1 < data.size(); ++k) {
        EXPECT_EQ(data[k]["type"], "speech.audio.delta");
        bytes += base64_decode(data[k]["audio"].get<std::string>()).value();
    }
    EXPECT_EQ(data.back()["type"], "speech.audio.done");
    EXPECT_TRUE(data.back()["usage"].is_object());
    EXPECT_EQ(test::decode_with_ffmpeg(bytes, AudioFormat::flac).samples, expected);
}

// "instructions" choose the voice's profile of the class their emotion word names, made
// stronger or weaker by the words before it; an instruction without such a word changes
// nothing.
TEST_F(AnswerFormats, OpenAiInstructionsRaiseOrLowerThePitchAsTheirWordsSay)
{
    test::HttpClient client = server->client();
    // Empty instructions are left out of the request altogether, so the plain answer is that of a
    // client that does not know the field.
    const auto speak = [&](const std::string& instructions) {
        json body = {{"input", "long 12"}, {"voice", "slt"}, {"response_format", "wav"}};
        if (!instructions.empty())
            body["instructions"] = instructions;
        const test::HttpAnswer answer = client.post("/v1/audio/speech", body.dump());
        EXPECT_EQ(answer.result(), http::status::ok) << answer.body();
        return answer.body();
    };
    const std::string plain = speak("");
    const auto pitch = [](const std::string& wave) { return test::median_pitch(test::decode_wave(wave).samples); };
    const double plain_pitch = pitch(plain);
    // The checks below compare against multiples of this pitch and would mean nothing if none had
    // been found.
    ASSERT_GT(plain_pitch, 0.0);
    const double cheerful = pitch(speak("Speak cheerfully, please."));
    const double slightly = pitch(speak("Sound slightly happy."));
    const double very = pitch(speak("Be very excited!"));
    const double sad = pitch(speak("Read this in a sad and tired voice."));
    // The margin works both ways: with a plain pitch of 200, the cheerful one must be above 220
    // and the sad one below about 182. The slight one needs no margin and only has to lie between
    // plain and cheerful.
    EXPECT_GT(cheerful, plain_pitch * 1.1);
    EXPECT_GT(slightly, plain_pitch);
    EXPECT_LT(slightly, cheerful);
    EXPECT_GT(very, cheerful);
    EXPECT_LT(sad, plain_pitch / 1.1);
    // Compares the entire WAVE files and not just their pitch, so a change of speed or loudness
    // would show as well.
    EXPECT_EQ(speak("Speak clearly and not too fast."), plain);
}

TEST_F(AnswerFormats, OpenAiListsTheVoicesAndModels)
{
    test::HttpClient client = server->client();
    const test::HttpAnswer voices = client.get("/v1/audio/voices");
    ASSERT_EQ(voices.result(), http::status::ok) << voices.body();
    // The inner braces make a list of one, so the expected body is {"voices": ["slt"]}.
    EXPECT_EQ(json::parse(voices.body()), json({{"voices", {"slt"}}}));
    const test::HttpAnswer models = client.get("/v1/models");
    ASSERT_EQ(models.result(), http::status::ok) << models.body();
    const json list = json::parse(models.body());
    EXPECT_EQ(list["object"], "list");
    std::vector<std::string> ids;
    for (const json& model : list["data"]) {
        EXPECT_EQ(model["object"], "model");
        ids.push_back(model["id"]);
    }
    // The server may list further models; only these two names are required.
    EXPECT_NE(std::find(ids.begin(), ids.end(), "tts-1"), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), "gpt-4o-mini-tts"), ids.end());
}

} // namespace
} // namespace tts
