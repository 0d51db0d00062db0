// The HTTP front end of the real server process, with the fake Festival so that a
// request takes milliseconds.

#include "audio/wave_file_reader.h"
#include "http_client.h"
#include "support/runtime_folder.h"
#include "support/process_probe.h"
#include "support/temp_dir.h"

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

namespace tts {
namespace {

namespace http = boost::beast::http;
using nlohmann::json;

// Samples per second. One millisecond is 16 samples, so a duration_ms of 62.5 stands for 1000
// samples in the timings test.
constexpr int answer_rate = 16000;

// The fake runtime's voice with one emotion entry whose random bits file is all zeros,
// so that its duration edits are deterministic and known.
std::string config_with_emotion()
{
    std::string config = test::fake_festival_config(test::slt_voice_file);
    // Goes in just before the last closing brace, so the entry becomes part of the block that this
    // brace ends. A configuration without any brace would make insert throw std::out_of_range,
    // because rfind gives npos.
    config.insert(config.rfind('}'), "    emotion\n    {\n        emo_start happiness\n        emo_finish neutral\n"
                                     "        f0_start 3\n        f0_finish 0\n        speed_start 1.3\n"
                                     "        speed_finish 0.8\n    }\n");
    return config;
}

class HttpApiTest : public testing::Test {
protected:
    // Runs before each test body, so the configuration and the bits file are in place by the time
    // a test starts its server. Tests that need further files write them before they construct the
    // server, too.
    void SetUp() override
    {
        runtime.write_config(config_with_emotion());
        // The file name joins the entry's emo_start and emo_finish with a hyphen, so it has to
        // change together with config_with_emotion(). The count constructor is needed for the
        // zeros: a string made from a literal would stop at the first one.
        test::write_file(runtime.path() / "random.happiness-neutral.data", std::string(4096, '\0'));
    }

    // An empty emotion leaves the key out altogether instead of sending an empty string. Going
    // through json also escapes quotes and control characters in the text.
    std::string speech_body(const std::string& text, const std::string& emotion = {}) const
    {
        json body = {{"text", text}};
        if (!emotion.empty())
            body["emotion"] = emotion;
        return body.dump();
    }

    test::RuntimeFolder runtime{test::FestivalKind::fake};
};

TEST_F(HttpApiTest, VoicesListTheConfiguredEntries)
{
    test::HttpServerProcess server(runtime.path());
    // The temporary client lives until the end of this statement, so its connection is closed once
    // the answer has been copied out.
    const test::HttpAnswer answer = server.client().get("/api/voices");
    ASSERT_EQ(answer.result(), http::status::ok) << answer.body();
    EXPECT_EQ(answer[http::field::content_type], "application/json");
    const json expected = json::parse(R"([{"name": "slt", "transcription_mode": "festival", "sampling_rate": 16000,
                                          "emotions": [{"start": "happiness", "finish": "neutral"}]}])");
    // Comparing parsed values makes key order and white space irrelevant, while an extra key, a
    // missing one or a second voice still fails.
    EXPECT_EQ(json::parse(answer.body()), expected);
}

TEST_F(HttpApiTest, SpeechIsTheFirstLineAnswerOfAFreshLineConnection)
{
    test::HttpServerProcess server(runtime.path());
    for (const std::string emotion : {"", "emo-start:happiness;emo-finish:neutral"}) {
        SCOPED_TRACE(emotion);
        const std::string text = "Hello there. How are you?";
        // The line protocol takes the emotion as a prefix ended by "@", where the HTTP body has a
        // field of its own for it.
        const std::string line = emotion.empty() ? text : emotion + "@" + text;
        // A new line connection for each emotion, so that the expected sound is the answer to a
        // first line. The HTTP bodies are then compared with it byte for byte, WAV header
        // included.
        const std::string expected = server.line_server().connect().request_sound(line);
        // Twice: every HTTP request starts the random bits afresh.
        test::HttpClient client = server.client();
        // Both rounds use the same HTTP connection. State carried over from the first request
        // would show as different bytes in the second.
        for (int round = 0; round < 2; ++round) {
            const test::HttpAnswer answer = client.post("/api/speech", speech_body(text, emotion));
            ASSERT_EQ(answer.result(), http::status::ok) << answer.body();
            EXPECT_EQ(answer[http::field::content_type], "audio/wav");
            EXPECT_EQ(answer.body(), expected);
        }
    }
}

TEST_F(HttpApiTest, OneConnectionServesSeveralRequestsAndErrorsInTurn)
{
    test::HttpServerProcess server(runtime.path());
    // All requests below share this socket. If the server closed it after the 404 or the 400, the
    // next request would throw instead of returning an answer.
    test::HttpClient client = server.client();
    EXPECT_EQ(client.get("/api/voices").result(), http::status::ok);
    EXPECT_EQ(client.get("/nowhere").result(), http::status::not_found);
    EXPECT_EQ(client.post("/api/speech", "{").result(), http::status::bad_request);
    const test::HttpAnswer speech = client.post("/api/speech", speech_body("One more."));
    EXPECT_EQ(speech.result(), http::status::ok);
    // For HTTP/1.1 this holds unless the answer says "Connection: close".
    EXPECT_TRUE(speech.keep_alive());
    const test::HttpAnswer page = client.get("/");
    EXPECT_EQ(page.result(), http::status::ok);
    EXPECT_NE(page.body().find("<html"), std::string::npos);
}

TEST_F(HttpApiTest, RefusedRequestsGetTheirStatusAndTheLineProtocolsText)
{
    // One refused request with the status and the complete error text it must get. The name only
    // labels failures through SCOPED_TRACE.
    struct Case {
        const char* name;
        http::verb method;
        std::string target;
        std::string body;
        http::status status;
        std::string error;
    };
    // One byte over the 16384 that the error text names. As JSON it makes a body of 16396 bytes,
    // well below the 64 KiB body limit, so the text check answers and not the 413.
    const std::string long_text(16385, 'a');
    // Each prosody case has one value that is refused, and the error must name that very field.
    // One goes to the speech route and the other to the timings route, so both are seen to check
    // their input.
    const std::vector<Case> cases = {
        {"bad JSON", http::verb::post, "/api/speech", "{\"text\": ", http::status::bad_request,
         "Exception. Detail: Invalid JSON"},
        {"not an object", http::verb::post, "/api/speech", "[1]", http::status::bad_request,
         "Exception. Detail: The body must be a JSON object"},
        {"no text", http::verb::post, "/api/timings", "{}", http::status::bad_request,
         "Exception. Detail: Missing \"text\""},
        {"text not a string", http::verb::post, "/api/speech", R"({"text": 5})", http::status::bad_request,
         "Exception. Detail: \"text\" must be a string"},
        {"unknown voice", http::verb::post, "/api/speech", R"({"text": "Hi.", "voice": "nobody"})",
         http::status::bad_request, "Unknown voice"},
        {"text too long", http::verb::post, "/api/speech", json{{"text", long_text}}.dump(),
         http::status::bad_request, "Exception. Detail: Text too long (at most 16384 bytes)"},
        {"pitch out of range", http::verb::post, "/api/speech",
         R"({"text": "Hi.", "prosody": {"f0_start": 24.5, "f0_finish": 0, "speed_start": 1, "speed_finish": 1}})",
         http::status::bad_request, "Exception. Detail: \"prosody.f0_start\" out of range"},
        {"duration factor out of range", http::verb::post, "/api/timings",
         R"({"text": "Hi.", "prosody": {"f0_start": 0, "f0_finish": 0, "speed_start": 1, "speed_finish": 0.2}})",
         http::status::bad_request, "Exception. Detail: \"prosody.speed_finish\" out of range"},
        {"unknown path", http::verb::get, "/api/nothing", "", http::status::not_found, "Not found"},
        {"wrong method", http::verb::get, "/api/speech", "", http::status::method_not_allowed,
         "Method not allowed"},
    };
    test::HttpServerProcess server(runtime.path());
    // One connection serves the whole table, so every refusal in it must also leave the connection
    // usable for the case that follows.
    test::HttpClient client = server.client();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::HttpAnswer answer = client.request(c.method, c.target, c.body);
        EXPECT_EQ(answer.result(), c.status);
        EXPECT_EQ(test::error_text(answer), c.error);
    }
    // A 405 has to name the method that the path does accept, in its Allow field.
    EXPECT_EQ(client.get("/api/speech")[http::field::allow], "POST");
}

TEST_F(HttpApiTest, BodyOverTheLimitIsRefusedWith413AndTheConnectionCloses)
{
    test::HttpServerProcess server(runtime.path());
    // 64 << 10 is 65536 bytes. Spaces alone are not a JSON document, so a 400 shows that the size
    // was accepted and the parser was reached.
    test::HttpClient at_limit = server.client();
    // Exactly at the limit the body is read (and refused as JSON, not for its size).
    const test::HttpAnswer accepted = at_limit.post("/api/speech", std::string(64 << 10, ' '));
    EXPECT_EQ(accepted.result(), http::status::bad_request);

    // Uses a connection of its own, because the server is expected to close this one. The body is
    // 65537 bytes, a single byte too many.
    test::HttpClient over = server.client();
    const test::HttpAnswer refused = over.post("/api/speech", std::string((64 << 10) + 1, ' '));
    EXPECT_EQ(refused.result(), http::status::payload_too_large);
    EXPECT_FALSE(refused.keep_alive());
    // Checked only after the answer has been read: closed_by_server() takes any byte still waiting
    // on the socket as a sign that the connection is open.
    EXPECT_TRUE(over.closed_by_server());
}

TEST_F(HttpApiTest, ConnectionOverTheSharedCapIsAnswered503)
{
    // With a cap of one, the line connection below uses up the only place, and the HTTP connection
    // must be counted against the same cap.
    test::HttpServerProcess server(runtime.path(), {"-c", "1"});
    test::ProtocolClient line = server.line_server().connect();
    // Waiting for an answer proves that the server has taken the connection on. A finished connect
    // would not, since the system completes it before the program accepts it.
    EXPECT_EQ(line.request_line("get-voice"), "ok \n");
    // An error answer leaves the line connection open, so it still holds its place when the HTTP
    // client arrives.
    EXPECT_EQ(line.request_line("set-voice nobody"), "error Unknown voice\n");
    test::HttpClient refused = server.client();
    const test::HttpAnswer answer = refused.get("/api/voices");
    EXPECT_EQ(answer.result(), http::status::service_unavailable);
    EXPECT_EQ(test::error_text(answer), "Too many connections");
}

TEST_F(HttpApiTest, HeadThatDoesNotArriveInTimeClosesTheConnection)
{
    test::HttpServerProcess server(runtime.path());
    test::HttpClient client = server.client();
    // A request line without the blank line that ends a head, so the server goes on waiting for
    // more. The temporary string outlives the blocking write, which is all that the buffer needs.
    boost::asio::write(client.socket(), boost::asio::buffer(std::string("GET /api/voices HTTP/1.1\r\n")));
    const auto start = std::chrono::steady_clock::now();
    // Blocks until the server hangs up, and nothing here limits that wait. An answer sent before
    // the close would make it return false, so the close must come without one.
    EXPECT_TRUE(client.closed_by_server());
    // Only the lower bound is checked: a server that gave up at once would also cut off slow
    // clients.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(9));
}

TEST_F(HttpApiTest, TimingsAddUpToTheSamplesOfTheSameSpeechRequest)
{
    test::HttpServerProcess server(runtime.path());
    test::HttpClient client = server.client();
    // The first two bodies have the same text and differ only in the emotion, which the comparison
    // after the loop relies on. The third sets pitch and speed directly.
    const std::vector<std::string> bodies = {
        speech_body("Hello there. How are you?"),
        speech_body("Hello there. How are you?", "emo-start:happiness;emo-finish:neutral"),
        R"({"text": "Slow and high.", "prosody": {"f0_start": 5, "f0_finish": -3, "speed_start": 2.5, "speed_finish": 0.5}})",
    };
    std::vector<double> durations;
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        const test::HttpAnswer timings = client.post("/api/timings", body);
        ASSERT_EQ(timings.result(), http::status::ok) << timings.body();
        const json parsed = json::parse(timings.body());
        // The very same body goes to both routes, so the phone times can be held against the sound
        // they describe.
        const test::DecodedWave wave = test::decode_wave(client.post("/api/speech", body).body());
        EXPECT_EQ(parsed["sampling_rate"], answer_rate);
        const double duration_ms = parsed["duration_ms"];
        EXPECT_DOUBLE_EQ(duration_ms * answer_rate / 1000.0, static_cast<double>(wave.samples.size()));
        const json& phones = parsed["phones"];
        ASSERT_FALSE(phones.empty());
        EXPECT_EQ(phones.front()["phone"], "pau");
        // Each phone must start where the one before it ended, and the first at 0. Together with
        // the check after the loop, this rules out gaps, overlaps and a missing tail.
        double end = 0.0;
        for (const json& phone : phones) {
            EXPECT_DOUBLE_EQ(phone["start_ms"].get<double>(), end);
            EXPECT_GT(phone["end_ms"].get<double>(), phone["start_ms"].get<double>());
            // find_first_of looks for any one of these four characters, not for the sequence, so a
            // single separator left in a phone name fails.
            EXPECT_EQ(phone["phone"].get<std::string>().find_first_of("-+^="), std::string::npos);
            end = phone["end_ms"];
        }
        EXPECT_DOUBLE_EQ(end, duration_ms);
        // Positions follow those of bodies. A failed ASSERT in the loop leaves the test, so both
        // entries exist when they are compared below.
        durations.push_back(duration_ms);
    }
    // The emotion's duration factors change the timings.
    EXPECT_NE(durations[0], durations[1]);
}

TEST_F(HttpApiTest, StatusAndMetricsReportConnectionsRequestsAndPools)
{
    test::HttpServerProcess server(runtime.path());
    test::HttpClient client = server.client();
    ASSERT_EQ(client.post("/api/speech", speech_body("Counted.")).result(), http::status::ok);
    ASSERT_EQ(client.get("/nowhere").result(), http::status::not_found);
    // Stays open until the end of the test, so the status and the metrics must both count one line
    // connection.
    test::ProtocolClient line = server.line_server().connect();
    EXPECT_EQ(line.request_line("get-voice"), "ok \n");
    EXPECT_EQ(line.request_line("set-voice nobody"), "error Unknown voice\n");

    // A worker counts its request in progress until the job returns, a moment after the
    // answer went out: ask until the finished requests are no longer counted.
    json status;
    // Starts at -1 because each try adds one before it asks, so it ends as the number of polls
    // before the last. If the third poll is the first to show nothing in progress, it is 2, and 6
    // requests must have been served.
    int earlier_polls = -1;
    // Gives up after 100 tries, about a second of sleeping. The last status is then kept, and the
    // check of in_progress below reports the failure.
    for (int attempt = 0; attempt < 100; ++attempt) {
        ++earlier_polls;
        const test::HttpAnswer answer = client.get("/api/status");
        ASSERT_EQ(answer.result(), http::status::ok);
        status = json::parse(answer.body());
        if (status["requests"]["in_progress"] == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(status["version"], "0.1.0");
    EXPECT_GT(status["uptime_seconds"].get<double>(), 0.0);
    // The comparison is exact, so a front end without connections must still be listed, with 0.
    EXPECT_EQ(status["connections"], json({{"line", 1}, {"http", 1}, {"wyoming", 0}}));
    // Served so far, by both front ends: the speech, the 404, the two lines and the
    // status polls before the last one; the 404 and the unknown voice failed.
    EXPECT_EQ(status["requests"]["served"], 4 + earlier_polls);
    EXPECT_EQ(status["requests"]["failed"], 2);
    EXPECT_EQ(status["requests"]["in_progress"], 0);
    EXPECT_EQ(status["requests"]["waiting"], 0);
    // The process warm since the start, and the spare started when the speech request took it.
    EXPECT_EQ(status["festival"]["running"].get<int>() + status["festival"]["idle"].get<int>(), 2);
    // Asking for an unknown voice must not add an entry to the cache.
    EXPECT_EQ(status["voices_cached"], 1);
    EXPECT_GT(status["request_ms"]["median"].get<double>(), 0.0);
    // Equality is allowed, since with so few requests both figures can come from the same one.
    EXPECT_GE(status["request_ms"]["p95"].get<double>(), status["request_ms"]["median"].get<double>());

    const std::string metrics = client.get("/metrics").body();
    // The total is one higher than in the status, because the last status poll has itself been
    // served by now. The line end in each entry keeps a count of 5 from matching 50.
    const std::vector<std::string> expected_lines = {
        "tts_requests_total " + std::to_string(5 + earlier_polls) + "\n", "tts_requests_failed_total 2\n",
        "tts_open_connections{front_end=\"line\"} 1\n", "tts_open_connections{front_end=\"http\"} 1\n",
        "tts_voices_cached 1\n", "# TYPE tts_requests_total counter\n", "tts_build_info{version=\"0.1.0\"} 1\n"};
    for (const std::string& expected : expected_lines)
        EXPECT_NE(metrics.find(expected), std::string::npos) << expected << " in\n" << metrics;
}

TEST_F(HttpApiTest, StreamToAnHttp10ClientIsThePlainAudioEndedByTheClose)
{
    test::HttpServerProcess server(runtime.path());
    test::HttpClient client = server.client();
    // The same text without streaming, on an HTTP/1.1 connection, gives the number of samples that
    // the stream must deliver.
    const test::DecodedWave whole = test::decode_wave(client.post("/api/speech", speech_body("Hello.")).body());

    test::HttpClient old_client = server.client();
    const std::string body = R"({"text": "Hello.", "stream": true})";
    // Written by hand because HttpClient::request() always sends HTTP/1.1, and the version is what
    // matters here.
    boost::asio::write(old_client.socket(),
                       boost::asio::buffer("POST /api/speech HTTP/1.0\r\nContent-Type: application/json\r\n"
                                           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
    std::string received;
    boost::system::error_code error;
    // Reads until the connection ends, as an answer without chunks or a length has no other end.
    // Reaching end of file is therefore the expected result.
    boost::asio::read(old_client.socket(), boost::asio::dynamic_buffer(received), error);
    EXPECT_EQ(error, boost::asio::error::eof);
    const std::size_t head_end = received.find("\r\n\r\n");
    ASSERT_NE(head_end, std::string::npos) << received.substr(0, 200);
    // The four characters added are the blank line that ends the head; the audio starts right
    // after them.
    const std::string head = received.substr(0, head_end + 4);
    EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
    EXPECT_EQ(head.find("Transfer-Encoding"), std::string::npos) << head;
    const std::string audio = received.substr(head_end + 4);
    ASSERT_GE(audio.size(), 44U);
    EXPECT_EQ(audio.substr(0, 4), "RIFF");
    // A plain WAV header takes 44 bytes and each 16-bit sample two, so 1000 samples make 2044
    // bytes of audio. The sizes written inside the streamed header are not compared.
    EXPECT_EQ(audio.size() - 44, whole.samples.size() * 2);
}

TEST_F(HttpApiTest, StreamThatFailsAfterItsFirstPhraseEndsWithoutItsLastChunk)
{
    // The fake Festival gives phrases one by one; "fail-later" fails on its second.
    test::write_file(runtime.festival_dir() / "piecewise", "");
    test::HttpServerProcess server(runtime.path());
    // "two phrases" is the control: it goes through the same checks and must end whole, so the cut
    // seen with "fail-later" comes from the failure.
    for (const std::string text : {"two phrases", "fail-later"}) {
        SCOPED_TRACE(text);
        // A fresh connection for each text, since the failing one ends with its connection closed.
        test::HttpClient client = server.client();
        http::write(client.socket(), [&] {
            http::request<http::string_body> request{http::verb::post, "/api/speech", 11};
            request.body() = json{{"text", text}, {"stream", true}}.dump();
            request.prepare_payload();
            return request;
        }());
        boost::beast::flat_buffer buffer;
        // The parser is used directly because it keeps what arrived before an error. The error is
        // also taken as a value, as the throwing read would leave the test on the expected cut.
        http::response_parser<http::string_body> parser;
        boost::system::error_code error;
        http::read(client.socket(), buffer, parser, error);
        // Must hold before the status and the body are looked at. Without a complete header there
        // is nothing meaningful in them.
        ASSERT_TRUE(parser.is_header_done()) << error.message();
        EXPECT_EQ(parser.get().result(), http::status::ok);
        EXPECT_TRUE(parser.get().chunked());
        // The header and the first phrase's audio came either way.
        EXPECT_GT(parser.get().body().size(), 44U + 1000U);
        if (text == "fail-later") {
            // Cut: the client can tell the answer is not whole.
            EXPECT_EQ(error, http::error::partial_message) << error.message();
            // The last chunk of size 0 is what completes a chunked answer. Without it, the close
            // leaves the parser unfinished.
            EXPECT_FALSE(parser.is_done());
            EXPECT_TRUE(client.closed_by_server());
        } else {
            EXPECT_FALSE(error) << error.message();
            EXPECT_TRUE(parser.is_done());
        }
    }
}

TEST_F(HttpApiTest, TextFestivalsReaderCannotTakeIsTheClientsError)
{
    test::HttpServerProcess server(runtime.path());
    test::HttpClient client = server.client();
    // With streaming, too, the status must be 400: this failure comes before any sound, while the
    // header can still be chosen. Once a phrase is out, as with "fail-later", only a cut is left.
    for (const bool stream : {false, true}) {
        SCOPED_TRACE(stream);
        const test::HttpAnswer refused =
            client.post("/api/speech", json{{"text", "stack-limit"}, {"stream", stream}}.dump());
        EXPECT_EQ(refused.result(), http::status::bad_request);
        EXPECT_EQ(test::error_text(refused),
                  "Exception. Detail: Festival cannot read this text (its reader ran out of stack)");
    }
    // Neither the connection nor the server may be spoiled by the two refusals.
    EXPECT_EQ(client.post("/api/speech", speech_body("Hello.")).result(), http::status::ok);
}

TEST_F(HttpApiTest, TransferCodingsOtherThanChunkedAreRefused)
{
    test::HttpServerProcess server(runtime.path());
    const std::string body = R"({"text": "Hello."})";
    std::ostringstream chunk;
    // A chunk gives its size in hexadecimal. The body has 18 bytes, so this writes "12", the body
    // and then the empty chunk that ends the message.
    chunk << std::hex << body.size() << "\r\n" << body << "\r\n0\r\n\r\n";
    // Coding names do not depend on case, hence the second entry. The bytes sent are the same in
    // all four cases and are not compressed, so the refusals must rest on the header alone.
    const std::vector<std::pair<std::string, http::status>> cases = {
        {"chunked", http::status::ok},
        {"Chunked", http::status::ok},
        {"gzip, chunked", http::status::not_implemented},
        {"deflate,chunked", http::status::not_implemented},
    };
    for (const auto& [coding, expected] : cases) {
        SCOPED_TRACE(coding);
        // A new connection for each case, so that nothing a refusal leaves unread can be taken for
        // the next request.
        test::HttpClient client = server.client();
        boost::asio::write(client.socket(), boost::asio::buffer("POST /api/speech HTTP/1.1\r\nHost: x\r\n"
                                                                "Transfer-Encoding: " + coding + "\r\n\r\n" +
                                                                chunk.str()));
        boost::beast::flat_buffer buffer;
        http::response<http::string_body> answer;
        http::read(client.socket(), buffer, answer);
        EXPECT_EQ(answer.result(), expected) << answer.body();
        if (expected != http::status::ok) {
            EXPECT_EQ(test::error_text(answer), "Unsupported transfer coding");
        }
    }
}

TEST_F(HttpApiTest, AccessTokenGuardsTheApiButNotThePage)
{
    // The white space around the token and the line end are not part of it: the header accepted
    // further down carries the bare word.
    test::write_file(runtime.path() / "token", "  s3cret-token \n");
    test::HttpServerProcess server(runtime.path(), {"-t", (runtime.path() / "token").string()});
    test::HttpClient client = server.client();
    // No header at all, then a token with one letter in the wrong case, one character too long,
    // one cut short, and the right token under another scheme.
    const std::vector<std::vector<std::pair<std::string, std::string>>> refused = {
        {},
        {{"Authorization", "Bearer s3cret-tokeN"}},
        {{"Authorization", "Bearer s3cret-token2"}},
        {{"Authorization", "Bearer s3cret"}},
        {{"Authorization", "Basic s3cret-token"}},
    };
    for (const auto& headers : refused) {
        const test::HttpAnswer answer = client.request(http::verb::get, "/api/voices", {}, headers);
        EXPECT_EQ(answer.result(), http::status::unauthorized);
        EXPECT_EQ(answer[http::field::www_authenticate], "Bearer");
        EXPECT_EQ(test::error_text(answer), "Missing or wrong access token");
    }
    const test::HttpAnswer openai = client.post("/v1/audio/speech", R"({"input": "Hi."})");
    EXPECT_EQ(openai.result(), http::status::unauthorized);
    // On this route "error" is an object with a type, not a string, so error_text() cannot be used
    // for it.
    EXPECT_EQ(json::parse(openai.body())["error"]["type"], "invalid_request_error");

    // Still the same connection: the refusals before it must not have closed it.
    EXPECT_EQ(client.request(http::verb::get, "/api/voices", {}, {{"Authorization", "Bearer s3cret-token"}}).result(),
              http::status::ok);
    // get() sends no Authorization field, so the page must be served without the token.
    EXPECT_EQ(client.get("/").result(), http::status::ok);
}

TEST_F(HttpApiTest, StopSignalLetsTheRequestInProgressFinish)
{
    test::HttpServerProcess server(runtime.path());
    test::HttpClient client = server.client();
    // A long text keeps a worker busy while the signal arrives.
    http::request<http::string_body> request{http::verb::post, "/api/speech", 11};
    request.body() = speech_body("long 200");
    request.prepare_payload();
    http::write(client.socket(), request);
    // Gives the server time to take the request up. A signal that came before that would test
    // something else.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // A value that neither stop test expects, so a thread that failed to store its result would be
    // noticed.
    int exit_status = -2;
    // Runs on its own thread because this one must go on reading. The server may be unable to
    // finish writing a long answer that nobody takes, and terminate() would then wait for nothing.
    std::thread stopper([&] { exit_status = server.line_server().terminate(std::chrono::seconds(30)); });
    boost::beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // Raises Beast's default limit of 8 MiB for the body of a response to 1 GiB, so that a long
    // answer does not fail in the client.
    parser.body_limit(1 << 30);
    boost::system::error_code error;
    http::read(client.socket(), buffer, parser, error);
    // Comes before the ASSERT: leaving the test with a thread not yet joined would end the whole
    // program. It also makes exit_status ready to read.
    stopper.join();
    ASSERT_FALSE(error) << error.message();
    EXPECT_EQ(parser.get().result(), http::status::ok);
    EXPECT_FALSE(parser.get().keep_alive());
    EXPECT_GT(test::decode_wave(parser.get().body()).samples.size(), 16000U);
    EXPECT_EQ(exit_status, 0);
    // The constructor connects, so it throws once nothing listens on the port.
    EXPECT_THROW(test::HttpClient{server.http_port()}, std::exception);
}

// Requests still running when the grace time of a stop is over end as failures their
// clients can see, on both front ends, and the exit status says so.
TEST_F(HttpApiTest, StopSignalCutsShortWhatOutlastsTheGraceTime)
{
    // A grace time of one second, far shorter than the requests below take.
    test::HttpServerProcess server(runtime.path(), {"-g", "1"});
    // The fake Festival holds "slow" for a minute.
    test::ProtocolClient line = server.line_server().connect();
    // Sent without reading the answer, so that this request and the HTTP one are in progress
    // together.
    line.send("slow\n");
    test::HttpClient client = server.client();
    http::request<http::string_body> request{http::verb::post, "/api/speech", 11};
    request.body() = speech_body("slow");
    request.prepare_payload();
    http::write(client.socket(), request);
    // The signal may go out only when both requests have reached a Festival process, each shown by
    // a "busy." file. Sent earlier, it could find one of them still waiting.
    ASSERT_TRUE(test::eventually(
        [&] {
            std::size_t busy = 0;
            for (const auto& entry : std::filesystem::directory_iterator(runtime.festival_dir()))
                busy += entry.path().filename().string().starts_with("busy.") ? 1 : 0;
            return busy == 2;
        },
        std::chrono::seconds(30)));
    int exit_status = -2;
    std::thread stopper([&] { exit_status = server.line_server().terminate(std::chrono::seconds(30)); });
    boost::beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    boost::system::error_code error;
    http::read(client.socket(), buffer, parser, error);
    // The line protocol puts "Exception. Detail: " before the reason, whereas the HTTP answer
    // below has the bare reason.
    EXPECT_EQ(line.read_line(), "error Exception. Detail: Server stopping\n");
    EXPECT_TRUE(line.at_end());
    stopper.join();
    ASSERT_FALSE(error) << error.message();
    // No sound had been sent yet, so the failure can still be told by the status and need not be a
    // cut answer.
    EXPECT_EQ(parser.get().result(), http::status::service_unavailable);
    EXPECT_EQ(json::parse(parser.get().body())["error"], "Server stopping");
    EXPECT_FALSE(parser.get().keep_alive());
    EXPECT_EQ(exit_status, 1);
}

TEST_F(HttpApiTest, VerboseServerLogsEveryHttpRequestWithItsRoute)
{
    const auto wrapper = runtime.path() / "server-with-log.sh";
    // exec puts the server in the place of the shell, so the signal sent to this process reaches
    // the server itself. The log path is relative to the working directory, which is the runtime
    // folder the log is read from below.
    test::write_file(wrapper, "#!/bin/sh\nexec \"" TTS_SERVER_PATH "\" \"$@\" 2>> server.log\n");
    ::chmod(wrapper.c_str(), 0755);
    // HttpServerProcess offers no way to name the program, so its steps are done by hand here:
    // choose a port, pass it with "-w" and wait for the listener.
    const std::uint16_t http_port = test::free_port();
    std::vector<std::string> lines;
    {
        test::ServerProcess server(wrapper.string(), runtime.path(), {"-v", "-w", std::to_string(http_port)});
        test::wait_until_accepting(http_port);
        test::HttpClient client(http_port);
        client.post("/api/speech", speech_body("Secret words."));
        client.post("/api/speech", R"({"text": "Hi.", "voice": "nobody"})");
        // The log is read only after the server has ended, when no more lines can be added to it.
        server.terminate(std::chrono::seconds(10));
        std::istringstream log(test::read_file(runtime.path() / "server.log"));
        for (std::string line; std::getline(log, line);)
            if (line.find(" front=http ") != std::string::npos)
                lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 2U);
    // "Secret words." has 13 bytes. The voice is logged although the request did not name one.
    EXPECT_NE(lines[0].find("front=http request=/api/speech voice=slt text_bytes=13"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(" ok"), std::string::npos) << lines[0];
    // A refused request is logged with what it asked for.
    EXPECT_NE(lines[1].find("request=/api/speech voice=nobody text_bytes=3 "), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("Unknown voice"), std::string::npos) << lines[1];
    // Only the length of the text may be logged, not its words.
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("Secret"), std::string::npos) << line;
}

TEST_F(HttpApiTest, UnreadableTokenFileStopsTheStart)
{
    // A token file that cannot be read must fail the start, since running on without a token would
    // leave the API open.
    EXPECT_THROW(test::HttpServerProcess(runtime.path(), {"-t", (runtime.path() / "missing").string()}),
                 std::runtime_error);
}

// A connection that stays open after a long answer, as clients of both front ends keep
// theirs, does not hold that answer's memory.
TEST_F(HttpApiTest, ConnectionsKeptOpenDoNotHoldTheirLastAnswer)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers hold freed memory back";
#endif
    const std::string long_text = "long 4000";
    test::HttpServerProcess server(runtime.path());
    // Hides the namespace of the same name, yet http::status below still compiles, because a name
    // before "::" is looked up among namespaces and types only.
    test::HttpClient http = server.client();
    test::ProtocolClient line = server.line_server().connect();
    // Warm: the voice loaded and a Festival process started for each front end.
    ASSERT_EQ(http.post("/api/speech", speech_body("Warm.")).result(), http::status::ok);
    line.request_sound("Warm.");
    const pid_t pid = server.line_server().pid();
    struct Front {
        const char* name;
        std::function<std::size_t()> ask_long;
    };
    const std::vector<Front> fronts = {
        {"line protocol", [&] { return line.request_sound(long_text).size(); }},
        {"HTTP", [&] {
             const test::HttpAnswer answer = http.post("/api/speech", speech_body(long_text));
             // EXPECT and not ASSERT, as ASSERT returns without a value and this lambda has to
             // return a size.
             EXPECT_EQ(answer.result(), http::status::ok);
             return answer.body().size();
         }},
    };
    for (const Front& front : fronts) {
        SCOPED_TRACE(front.name);
        // Measured anew for each front end, so that memory kept from the first is not charged to
        // the second.
        const std::size_t before_kib = test::resident_kib(pid);
        const std::size_t answer_bytes = front.ask_long();
        ASSERT_GT(answer_bytes, std::size_t{16} << 20) << "the answer must dwarf the server's own memory";
        // The server frees the answer once it is written, a moment after the client has it.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const std::size_t after_kib = test::resident_kib(pid);
        // Growth must stay below a quarter of the answer: for 32 MiB of sound, below 8 MiB. The
        // resident sizes are in KiB, hence the factor.
        EXPECT_LT(after_kib * 1024, before_kib * 1024 + answer_bytes / 4)
            << "KiB before and after: " << before_kib << ", " << after_kib << "; answer bytes " << answer_bytes;
    }
}

} // namespace
} // namespace tts
