// The OpenAI- and MaryTTS-compatible endpoints of the real server process (fake
// Festival), called the way those APIs' existing clients call them.

#include "audio/decoded_audio.h"
#include "audio/wave_file_reader.h"
#include "http_client.h"
#include "support/runtime_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

namespace tts {
namespace {

namespace http = boost::beast::http;
using nlohmann::json;

// The fixture prepares a runtime folder with two voices, and each test starts its own server on
// it, after writing another config where it needs one. Most tests take the native /api/speech
// answer as the reference and require the compatible endpoint to give the same bytes or samples
// for an equivalent request. The rest check what is particular to each API: the shape of its
// errors, its lists, and how a voice is found from names and locales that the config may not have.
const std::string hello = "Hello there.";

// "slt" with locale and gender, and "plain", the same model without them.
std::string two_voice_config()
{
    std::string slt = test::fake_festival_config(test::slt_voice_file);
    // The copy is taken before the locale and gender go in, so that "plain" is left without them.
    std::string plain = slt;
    slt.insert(slt.find("    data"), "    locale en_US\n    gender female\n");
    // The 8 is the length of "name slt"; a new name to search for needs its own length here.
    plain.replace(plain.find("name slt"), 8, "name plain");
    // The order matters: the voice lists are expected to give slt before plain, and a test that
    // edits the joined text with find() changes the first voice.
    return slt + plain;
}

// SetUp writes the config but starts no server, so a test can still replace the config before it
// creates its HttpServerProcess. The folder is a plain member, so each test gets a new one.
class CompatibleApiTest : public testing::Test {
protected:
    void SetUp() override { runtime.write_config(two_voice_config()); }

    test::RuntimeFolder runtime{test::FestivalKind::fake};
};

// The samples of a WAVE answer.
std::vector<std::int16_t> wave_samples(const std::string& body) { return test::decode_wave(body).samples; }

// `body` with its voice set to `voice`.
std::string with_voice(json body, const std::string& voice)
{
    // The body is a copy, so one request can be reused with several voices.
    body["voice"] = voice;
    return body.dump();
}

// OpenAI answers every format at 24 kHz, mp3 unless asked otherwise; each decodes to the
// samples of our own 24 kHz WAVE answer (exactly, for the lossless formats).
TEST_F(CompatibleApiTest, OpenAiSpeechAnswersEachFormatAt24kHzAndMapsSpeedToDurations)
{
    test::HttpServerProcess server(runtime.path());
    test::HttpClient client = server.client();
    // Spells out the rate that the OpenAI endpoint uses by itself, so that both answers are
    // rendered alike.
    const json native_request = {{"text", hello}, {"voice", "slt"}, {"format", "wav"}, {"sample_rate", 24000}};
    const std::vector<std::int16_t> native = wave_samples(client.post("/api/speech", native_request.dump()).body());
    // More than a tenth of a second at 24 kHz, so the comparisons below have real speech to work
    // on.
    ASSERT_GT(native.size(), 2400U);
    const struct {
        std::string response_format;
        AudioFormat format;
        std::string content_type;
    } cases[] = {
        {"", AudioFormat::mp3, "audio/mpeg"},   {"mp3", AudioFormat::mp3, "audio/mpeg"},
        {"opus", AudioFormat::opus, "audio/ogg"}, {"aac", AudioFormat::aac, "audio/aac"},
        {"flac", AudioFormat::flac, "audio/flac"}, {"wav", AudioFormat::wav, "audio/wav"},
        {"pcm", AudioFormat::pcm, "audio/pcm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.response_format);
        json body = {{"model", "tts-1"}, {"input", hello}, {"voice", "slt"}};
        // The first case leaves the field out and still expects mp3, which tests the default.
        if (!c.response_format.empty())
            body["response_format"] = c.response_format;
        const test::HttpAnswer answer = client.post("/v1/audio/speech", body.dump());
        ASSERT_EQ(answer.result(), http::status::ok) << answer.body();
        EXPECT_EQ(answer[http::field::content_type], c.content_type);
        const test::DecodedAudio decoded = test::decode_with_ffmpeg(answer.body(), c.format, 24000);
        if (c.format == AudioFormat::pcm || c.format == AudioFormat::wav || c.format == AudioFormat::flac) {
            EXPECT_EQ(decoded.sample_rate, 24000);
            EXPECT_EQ(decoded.samples, native);
            continue;
        }
        // Opus decoders give 48 kHz whatever was encoded.
        EXPECT_EQ(decoded.sample_rate, c.format == AudioFormat::opus ? 48000 : 24000);
        // Taken at the decoded rate, since its counts are applied to decoded samples, which for
        // Opus are at 48 kHz.
        const test::CodecFrame frame = test::codec_frame(c.format, decoded.sample_rate);
        // Without this, an answer shorter than its leading silence would make the range below
        // start past its end.
        ASSERT_GE(decoded.samples.size(), frame.leading_silence);
        const std::vector<std::int16_t> speech(decoded.samples.begin() + static_cast<std::ptrdiff_t>(frame.leading_silence),
                                               decoded.samples.end());
        // The native length at the decoded rate: 12000 samples at 24 kHz become 24000 for Opus,
        // and stay 12000 for mp3 and aac.
        const double expected = static_cast<double>(native.size()) * decoded.sample_rate / 24000;
        EXPECT_LE(std::abs(static_cast<double>(speech.size()) - expected), static_cast<double>(frame.samples));
        EXPECT_GT(test::correlation(test::envelope(speech, decoded.sample_rate), test::envelope(native, 24000)), 0.95);
    }

    // OpenAI's own voice names, which its clients send by default, get the default voice.
    const json flac = {{"input", hello}, {"response_format", "flac"}};
    // Whole files are compared, inside EXPECT_TRUE, so a mismatch does not print two binary
    // bodies. The capital in "Alloy" shows that the case of these names does not matter.
    EXPECT_TRUE(client.post("/v1/audio/speech", with_voice(flac, "Alloy")).body() ==
                client.post("/v1/audio/speech", with_voice(flac, "slt")).body());

    const test::HttpAnswer fast = client.post(
        "/v1/audio/speech", json{{"input", hello}, {"voice", "slt"}, {"speed", 2.0}, {"response_format", "wav"}}.dump());
    json halved = native_request;
    // Speed is a rate and the prosody values scale durations, so a speed of 2.0 corresponds to 1 /
    // 2.0 = 0.5 at both ends. The zeros leave the pitch alone, and the two WAVE answers must then
    // be identical.
    halved["prosody"] = {{"f0_start", 0}, {"f0_finish", 0}, {"speed_start", 0.5}, {"speed_finish", 0.5}};
    EXPECT_EQ(fast.body(), client.post("/api/speech", halved.dump()).body());
    // A loose bound that shows the speech did get shorter: for 24000 native samples the fast
    // answer must have fewer than 18000. It leaves room for durations that do not halve exactly.
    EXPECT_LT(wave_samples(fast.body()).size(), native.size() * 3 / 4);
}

TEST_F(CompatibleApiTest, OpenAiVoiceNameOfAConfiguredVoiceSpeaksWithThatVoice)
{
    std::string nova = test::fake_festival_config(test::slt_voice_file);
    nova.replace(nova.find("name slt"), 8, "name nova");
    // Halving the frame period makes nova speak twice as fast, which is what sets it apart from
    // the default voice, as both use the same model.
    nova.replace(nova.find("fperiod 80"), 10, "fperiod 40");
    // Replaces the config from SetUp, so the two usual voices have to be written again along with
    // nova, and this must come before the server starts.
    runtime.write_config(two_voice_config() + nova);
    test::HttpServerProcess server(runtime.path());
    test::HttpClient client = server.client();
    const json native = {{"text", hello}, {"format", "flac"}, {"sample_rate", 24000}};
    const std::string native_nova = client.post("/api/speech", with_voice(native, "nova")).body();
    const std::string native_default = client.post("/api/speech", native.dump()).body();
    // If the two voices gave the same bytes, the checks below could not tell which one had spoken.
    ASSERT_NE(native_nova, native_default);
    const json openai = {{"input", hello}, {"response_format", "flac"}};
    const test::HttpAnswer nova_answer = client.post("/v1/audio/speech", with_voice(openai, "nova"));
    ASSERT_EQ(nova_answer.result(), http::status::ok) << nova_answer.body();
    EXPECT_TRUE(nova_answer.body() == native_nova) << "not the configured voice \"nova\"";
    // Another of OpenAI's names that config.cf does not have still gets the default voice.
    EXPECT_TRUE(client.post("/v1/audio/speech", with_voice(openai, "echo")).body() ==
                native_default);
}

TEST_F(CompatibleApiTest, AnswersWithoutSpeechAreWaveFilesAtTheAnswersRateLikeEveryOther)
{
    // The fake Festival gives no segment for "nothing"; the voice renders at 16 kHz in the
    // fake runtime, so it is set to 32 kHz here.
    std::string config = two_voice_config();
    // find() stops at the first match, so only slt changes, and 19 is the length of the text
    // replaced. With the voice at 32 kHz, an answer that took its rate from the voice would not
    // match the rates expected below.
    config.replace(config.find("sampling_rate 16000"), 19, "sampling_rate 32000");
    runtime.write_config(config);
    test::HttpServerProcess server(runtime.path());
    test::HttpClient client = server.client();
    // The requests are sent while the table is being built, in the order written, since the
    // elements of a braced list are evaluated from left to right. The "spoken" entry is the
    // control, showing that answers with and without speech have the same rate.
    const struct {
        std::string name;
        test::HttpAnswer answer;
        int rate;
    } answers[] = {
        {"api", client.post("/api/speech", json{{"text", "nothing"}}.dump()), 16000},
        {"api at 8 kHz", client.post("/api/speech", json{{"text", "nothing"}, {"sample_rate", 8000}}.dump()), 8000},
        {"openai",
         client.post("/v1/audio/speech", json{{"input", "nothing"}, {"voice", "slt"}, {"response_format", "wav"}}.dump()),
         24000},
        {"marytts", client.get("/process?INPUT_TEXT=nothing&INPUT_TYPE=TEXT&OUTPUT_TYPE=AUDIO&AUDIO=WAVE_FILE"), 16000},
        {"spoken", client.post("/api/speech", json{{"text", hello}}.dump()), 16000},
    };
    for (const auto& [name, answer, rate] : answers) {
        SCOPED_TRACE(name);
        ASSERT_EQ(answer.result(), http::status::ok) << answer.body();
        const test::DecodedWave wave = test::decode_wave(answer.body());
        EXPECT_EQ(wave.info.samplerate, rate);
        // Both directions are checked: the four answers to "nothing" have no samples, and the
        // spoken one has some.
        EXPECT_EQ(wave.samples.empty(), name != "spoken");
    }
}

TEST_F(CompatibleApiTest, OpenAiErrorsUseThatApisShape)
{
    struct Case {
        json body;
        http::status status;
        std::string param;
        std::string type;
    };
    // Each request has one fault, and the error must name that field. The two speeds lie on either
    // side of the range OpenAI allows, 0.25 to 4. The overlong input is the exception, as its
    // error names no field.
    const std::vector<Case> cases = {
        {json{{"model", "tts-1"}, {"voice", "slt"}}, http::status::bad_request, "input", "invalid_request_error"},
        {json{{"input", hello}, {"speed", 4.5}}, http::status::bad_request, "speed", "invalid_request_error"},
        {json{{"input", hello}, {"speed", 0.2}}, http::status::bad_request, "speed", "invalid_request_error"},
        {json{{"input", hello}, {"response_format", "ogg"}}, http::status::bad_request, "response_format",
         "invalid_request_error"},
        {json{{"input", hello}, {"stream_format", "chunks"}}, http::status::bad_request, "stream_format",
         "invalid_request_error"},
        {json{{"input", hello}, {"voice", "nobody"}}, http::status::bad_request, "voice", "invalid_request_error"},
        {json{{"input", std::string(16385, 'a')}}, http::status::bad_request, "", "invalid_request_error"},
    };
    test::HttpServerProcess server(runtime.path());
    test::HttpClient client = server.client();
    for (const Case& c : cases) {
        // Cut to 80 characters, so the overlong input does not fill the failure message.
        SCOPED_TRACE(c.body.dump().substr(0, 80));
        const test::HttpAnswer answer = client.post("/v1/audio/speech", c.body.dump());
        EXPECT_EQ(answer.result(), c.status);
        const json error = json::parse(answer.body())["error"];
        EXPECT_TRUE(error["message"].is_string() && !error["message"].get<std::string>().empty());
        EXPECT_EQ(error["type"], c.type);
        // An empty name in the table stands for a JSON null: the key must say that no field is to
        // blame, not hold an empty string.
        EXPECT_EQ(error["param"], c.param.empty() ? json(nullptr) : json(c.param));
        EXPECT_TRUE(error["code"].is_null());
    }
    // A body that is not JSON at all still gets an error object in the same shape.
    EXPECT_EQ(json::parse(client.post("/v1/audio/speech", "{oops").body())["error"]["type"], "invalid_request_error");
}

TEST_F(CompatibleApiTest, MaryTtsListsLocalesAndVoicesWithDefaultsForEntriesWithoutThem)
{
    test::HttpServerProcess server(runtime.path());
    test::HttpClient client = server.client();
    EXPECT_EQ(client.get("/locales").body(), "en_US\nund\n");
    // The second line shows the defaults, "und" for the missing locale and "unknown" for the
    // missing gender.
    EXPECT_EQ(client.get("/voices").body(), "slt en_US female\nplain und unknown\n");
    // The line protocol ignores the new keys.
    EXPECT_EQ(server.line_server().connect().request_line("voice-list"), "ok slt;plain\n");
}

TEST_F(CompatibleApiTest, MaryTtsProcessAnswersTheQueriesItsClientsSend)
{
    test::HttpServerProcess server(runtime.path());
    test::HttpClient client = server.client();
    // Names neither format nor rate, so the native defaults must agree with what /process sends
    // for WAVE_FILE, header included.
    const std::string native = client.post("/api/speech", json{{"text", hello}, {"voice", "slt"}}.dump()).body();
    // As the home-automation integrations ask: every parameter in the query string.
    const std::string query =
        "INPUT_TEXT=Hello%20there.&INPUT_TYPE=TEXT&OUTPUT_TYPE=AUDIO&LOCALE=en_US&VOICE=slt&AUDIO=WAVE_FILE";
    const test::HttpAnswer by_get = client.get("/process?" + query);
    ASSERT_EQ(by_get.result(), http::status::ok) << by_get.body();
    EXPECT_EQ(by_get[http::field::content_type], "audio/x-wav");
    EXPECT_EQ(by_get.body(), native);
    // The same as a form body, with '+' for spaces, and by locale alone.
    const test::HttpAnswer by_post =
        client.request(http::verb::post, "/process",
                       "INPUT_TEXT=Hello+there.&INPUT_TYPE=TEXT&OUTPUT_TYPE=AUDIO&LOCALE=en_US&AUDIO=WAVE",
                       {{"Content-Type", "application/x-www-form-urlencoded"}});
    ASSERT_EQ(by_post.result(), http::status::ok) << by_post.body();
    EXPECT_EQ(by_post.body(), native);

    // Markup: SSML as the JSON API takes it, and EmotionML.
    const std::string ssml = "<speak>Hello <break time=\"100ms\"/>there.</speak>";
    // The form body below is this same document percent-encoded, with '+' for its spaces. If one
    // changes the other must too, or the byte comparison fails.
    const std::string native_ssml = client.post("/api/speech", json{{"ssml", ssml}, {"voice", "slt"}}.dump()).body();
    const test::HttpAnswer by_ssml = client.request(
        http::verb::post, "/process",
        "INPUT_TEXT=%3Cspeak%3EHello+%3Cbreak+time%3D%22100ms%22%2F%3Ethere.%3C%2Fspeak%3E&INPUT_TYPE=SSML"
        "&OUTPUT_TYPE=AUDIO&VOICE=slt&AUDIO=WAVE_FILE",
        {{"Content-Type", "application/x-www-form-urlencoded"}});
    ASSERT_EQ(by_ssml.result(), http::status::ok) << by_ssml.body();
    EXPECT_EQ(by_ssml.body(), native_ssml);
    // Shows that the break was acted on: with the tags merely dropped, the answer would equal that
    // of the plain text.
    EXPECT_NE(by_ssml.body(), native);
    const test::HttpAnswer by_emotionml = client.get(
        "/process?INPUT_TEXT=%3Cemotionml%3E%3Cemotion%3E%3Ccategory%20name%3D%22happiness%22%2F%3EHello%20there."
        "%3C%2Femotion%3E%3C%2Femotionml%3E&INPUT_TYPE=EMOTIONML&OUTPUT_TYPE=AUDIO&VOICE=slt&AUDIO=WAVE_FILE");
    ASSERT_EQ(by_emotionml.result(), http::status::ok) << by_emotionml.body();

    // Each query is paired with a part of the reason it must be given. In the first, "<speak>Hi"
    // is 9 characters long, so the missing end tag is reported just after it, at column 10.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"INPUT_TEXT=%3Cspeak%3EHi&INPUT_TYPE=SSML&OUTPUT_TYPE=AUDIO&AUDIO=WAVE_FILE",
         "SSML: no element found at line 1, column 10"},
        {"INPUT_TEXT=%3Cspeak%2F%3E&INPUT_TYPE=EMOTIONML&OUTPUT_TYPE=AUDIO&AUDIO=WAVE_FILE",
         "EmotionML: the root element must be <emotionml>"},
        {"INPUT_TEXT=Hi&INPUT_TYPE=RAWMARYXML&OUTPUT_TYPE=AUDIO&AUDIO=WAVE_FILE", "INPUT_TYPE"},
        {"INPUT_TEXT=Hi&INPUT_TYPE=TEXT&OUTPUT_TYPE=PHONEMES&AUDIO=WAVE_FILE", "OUTPUT_TYPE"},
        {"INPUT_TEXT=Hi&INPUT_TYPE=TEXT&OUTPUT_TYPE=AUDIO&AUDIO=MP3", "AUDIO"},
        {"INPUT_TEXT=Hi&INPUT_TYPE=TEXT&OUTPUT_TYPE=AUDIO&LOCALE=de_DE", "LOCALE"},
        {"INPUT_TYPE=TEXT&OUTPUT_TYPE=AUDIO", "INPUT_TEXT"},
        {"INPUT_TEXT=Hi&INPUT_TYPE=TEXT&OUTPUT_TYPE=AUDIO&LOCALE=de", "LOCALE"},
        {"INPUT_TEXT=" + std::string(16385, 'a') + "&INPUT_TYPE=TEXT&OUTPUT_TYPE=AUDIO", "Text too long"},
        {"INPUT_TEXT=" + std::string(66000, 'a') + "&INPUT_TYPE=TEXT&OUTPUT_TYPE=AUDIO", "too long"},
    };
    for (const auto& [parameters, reason] : refused) {
        SCOPED_TRACE(parameters.substr(0, 80));
        // A new connection for each query, so that nothing a refusal does to its connection
        // reaches the next case.
        test::HttpClient fresh = server.client();
        const test::HttpAnswer answer = fresh.get("/process?" + parameters);
        // Only the query with 66000 letters passes 65536, and it is refused for the length of its
        // address. The one with 16385 letters stays below that and is refused for its text, with
        // the ordinary status.
        EXPECT_EQ(answer.result(), parameters.size() > 65536 ? http::status::uri_too_long : http::status::bad_request);
        EXPECT_EQ(answer[http::field::content_type], "text/plain; charset=utf-8");
        EXPECT_NE(answer.body().find(reason), std::string::npos) << answer.body();
    }
}

TEST_F(CompatibleApiTest, MaryTtsClientsDefaultVoiceNamesSpeakWithTheVoiceOfTheirLocale)
{
    // A third voice, "catalan" of ca_ES, that speaks twice as fast as the other two.
    std::string catalan = test::fake_festival_config(test::slt_voice_file);
    // Adds the locale in the same step, as a second line after the new name.
    catalan.replace(catalan.find("name slt"), 8, "name catalan\n    locale ca_ES");
    catalan.replace(catalan.find("fperiod 80"), 10, "fperiod 40");
    runtime.write_config(two_voice_config() + catalan);
    test::HttpServerProcess server(runtime.path());
    test::HttpClient client = server.client();
    // The expected answer of each voice, keyed by its configured name, so that a case below only
    // has to name the voice it should get.
    std::map<std::string, std::string> native;
    for (const std::string voice : {"slt", "plain", "catalan"})
        native[voice] = client.post("/api/speech", json{{"text", hello}, {"voice", voice}}.dump()).body();
    // The cases compare bytes, so they need catalan to sound different from slt.
    ASSERT_NE(native["slt"], native["catalan"]);

    struct Case {
        std::string parameters;
        std::string voice;
    };
    // A configured voice wins over the locale, whatever its case. An unknown one gives way to the
    // locale, matched in full or by language alone and also without regard to case, and then to
    // slt. So "dfki-spike" with de_DE speaks as slt, while de_DE without a voice is refused in the
    // test above.
    const std::vector<Case> cases = {
        // Home Assistant's MaryTTS integration.
        {"VOICE=cmu-slt-hsmm&LOCALE=en_US", "slt"},
        {"VOICE=cmu-slt-hsmm&LOCALE=ca_ES", "catalan"},
        // speech-dispatcher's generic MaryTTS module.
        {"VOICE=cmu-slt&LOCALE=ca", "catalan"},
        {"VOICE=dfki-spike&LOCALE=CA", "catalan"},
        {"VOICE=dfki-spike&LOCALE=de_DE", "slt"},
        {"VOICE=cmu-slt", "slt"},
        // A locale by its language alone; a known voice is used as asked.
        {"LOCALE=ca", "catalan"},
        {"LOCALE=en", "slt"},
        {"VOICE=Plain&LOCALE=ca_ES", "plain"},
        {"VOICE=catalan&LOCALE=en_US", "catalan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameters);
        const test::HttpAnswer answer =
            client.get("/process?INPUT_TEXT=Hello%20there.&INPUT_TYPE=TEXT&OUTPUT_TYPE=AUDIO&AUDIO=WAVE_FILE&" +
                       c.parameters);
        ASSERT_EQ(answer.result(), http::status::ok) << answer.body();
        EXPECT_TRUE(answer.body() == native[c.voice]) << "not the voice " << c.voice;
    }
}

} // namespace
} // namespace tts
