// Streamed speech from the real server process with Debian's Festival and the demo
// voice: the answer comes sentence by sentence while the rest is still rendered.

#include "audio/pitch_measure.h"
#include "audio/wave_file_reader.h"
#include "http_client.h"
#include "support/runtime_folder.h"
#include "support/process_probe.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numeric>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tts {
namespace {

namespace http = boost::beast::http;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr std::size_t wave_header_bytes = 44;
const std::string five_sentences =
    "The first sentence is short. The second one follows it closely. A third sentence comes next. "
    "Then there is a fourth. The fifth sentence ends the text.";

using test::median_pitch;

class EndToEndStreaming : public test::RealFestivalSuite {};

TEST_F(EndToEndStreaming, PiecesArriveWhileTheRestIsRenderedAndLastAsLongAsTheWholeFile)
{
    test::HttpServerProcess server(runtime->path());
    test::HttpClient client = server.client();
    // Five sentences with and without an emotion, and a long text of forty.
    std::string forty_sentences;
    for (int k = 0; k < 8; ++k)
        forty_sentences += five_sentences + " ";
    const std::pair<std::string, std::string> cases[] = {
        {five_sentences, ""}, {five_sentences, "emo-start:happiness;emo-finish:neutral"}, {forty_sentences, ""}};
    for (const auto& [text, emotion] : cases) {
        SCOPED_TRACE(emotion + " " + std::to_string(text.size()) + " bytes");
        json body = {{"text", text}, {"emotion", emotion}};
        const test::HttpAnswer whole = client.post("/api/speech", body.dump());
        ASSERT_EQ(whole.result(), http::status::ok) << whole.body();
        const test::DecodedWave whole_wave = test::decode_wave(whole.body());

        body["stream"] = true;
        const test::HttpClient::ChunkedAnswer streamed = client.post_chunked("/api/speech", body.dump());
        ASSERT_EQ(streamed.head.result(), http::status::ok);
        EXPECT_EQ(streamed.head[http::field::content_type], "audio/wav");
        ASSERT_GE(streamed.chunks.size(), 6U) << "a header and at least one piece per sentence";

        const std::string& header = streamed.chunks.front().bytes;
        ASSERT_EQ(header.size(), wave_header_bytes);
        EXPECT_EQ(test::le32_at(header, 4), 0xFFFFFFFFU);
        EXPECT_EQ(test::le32_at(header, 24), 16000U);
        EXPECT_EQ(test::le32_at(header, 40), 0xFFFFFFFFU);

        std::string pcm;
        for (std::size_t k = 1; k < streamed.chunks.size(); ++k)
            pcm += streamed.chunks[k].bytes;
        // Sentence by sentence, each analysed apart: within 2% of the whole file's length.
        EXPECT_NEAR(static_cast<double>(pcm.size() / 2), static_cast<double>(whole_wave.samples.size()),
                    0.02 * static_cast<double>(whole_wave.samples.size()));
        // The first piece was out before the rest was rendered: the remaining sentences
        // (several seconds of speech) take tens of milliseconds to render, while pieces
        // written together would arrive within a millisecond or two of each other.
        const auto first_piece = streamed.chunks[1].arrived;
        const auto last_piece = streamed.chunks.back().arrived;
        EXPECT_GT(last_piece - first_piece, std::chrono::milliseconds(20))
            << first_piece.count() << " ms vs " << last_piece.count() << " ms";
    }
    // The connection is still usable after the streamed answers.
    EXPECT_EQ(client.get("/api/voices").result(), http::status::ok);
}

// The streamed samples of `body`'s text.
std::vector<std::int16_t> streamed_samples(test::HttpClient& client, json body)
{
    body["stream"] = true;
    const test::HttpClient::ChunkedAnswer streamed = client.post_chunked("/api/speech", body.dump());
    EXPECT_EQ(streamed.head.result(), http::status::ok);
    std::string pcm;
    for (std::size_t k = 1; k < streamed.chunks.size(); ++k)
        pcm += streamed.chunks[k].bytes;
    std::vector<std::int16_t> samples(pcm.size() / 2);
    std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
    return samples;
}

// The contour is laid over the streamed text by place: the pitch shift it adds (the
// contoured stream's pitch against the same stream without a contour, span by span) falls
// from an octave up to an octave down and never springs back at a sentence's start, as it
// would if each sentence took the contour afresh.
TEST_F(EndToEndStreaming, PitchContourRunsOnAcrossSentenceJoins)
{
    test::HttpServerProcess server(runtime->path());
    test::HttpClient client = server.client();
    const auto prosody = [](int f0_start, int f0_finish) {
        return json{{"f0_start", f0_start}, {"f0_finish", f0_finish}, {"speed_start", 1}, {"speed_finish", 1}};
    };
    const std::vector<std::int16_t> contoured =
        streamed_samples(client, {{"text", five_sentences}, {"prosody", prosody(12, -12)}});
    const std::vector<std::int16_t> flat = streamed_samples(client, {{"text", five_sentences}, {"prosody", prosody(0, 0)}});
    // The contour bends pitch only: the same durations, so spans of the two align.
    ASSERT_EQ(contoured.size(), flat.size());
    ASSERT_GT(contoured.size(), 16000U * 5);

    constexpr std::size_t span = 2560; // 160 ms
    std::vector<double> shifts;
    for (std::size_t start = 0; start + span <= flat.size(); start += span) {
        // A span mostly of pause or unvoiced sound is alike in both and tells no shift.
        const auto alike = std::inner_product(contoured.begin() + static_cast<std::ptrdiff_t>(start),
                                              contoured.begin() + static_cast<std::ptrdiff_t>(start + span),
                                              flat.begin() + static_cast<std::ptrdiff_t>(start), std::size_t{0},
                                              std::plus<>(), std::equal_to<>());
        if (alike > span / 2)
            continue;
        const double bent = median_pitch(std::span(contoured).subspan(start, span));
        const double plain = median_pitch(std::span(flat).subspan(start, span));
        if (bent > 0 && plain > 0)
            shifts.push_back(12 * std::log2(bent / plain));
    }
    ASSERT_GT(shifts.size(), 20U);
    EXPECT_GT(shifts.front(), 8.0);
    EXPECT_LT(shifts.back(), -8.0);
    for (std::size_t k = 1; k < shifts.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_LT(shifts[k] - shifts[k - 1], 2.0) << shifts[k - 1] << " then " << shifts[k] << " semitones";
    }
}

// A text Debian's Festival's reader runs out of stack on when its words reach it whole.
TEST_F(EndToEndStreaming, TextFestivalsReaderCannotTakeWholeIsAnsweredAndItsProcessServesOn)
{
    test::HttpServerProcess server(runtime->path());
    test::HttpClient client = server.client();
    ASSERT_EQ(client.post("/api/speech", json{{"text", "Warm up."}}.dump()).result(), http::status::ok);
    const std::vector<pid_t> festival = test::child_processes(server.line_server().pid());
    ASSERT_FALSE(festival.empty());
    std::string accented;
    for (int i = 0; i < 1000; ++i)
        accented += "\xc3\xa9"; // é
    for (const bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "streamed" : "whole");
        // Long words reach Festival cut into pieces, which its reader takes; should it
        // still run out of stack, the client is told why. Never a server failure.
        const test::HttpAnswer answer = client.post("/api/speech", json{{"text", accented}, {"stream", stream}}.dump());
        if (answer.result() != http::status::ok) {
            EXPECT_EQ(answer.result(), http::status::bad_request);
            EXPECT_EQ(test::error_text(answer),
                      "Exception. Detail: Festival cannot read this text (its reader ran out of stack)");
        }
    }
    EXPECT_EQ(client.post("/api/speech", json{{"text", "Still here."}}.dump()).result(), http::status::ok);
    // No Festival process was killed for the text.
    for (const pid_t process : festival)
        EXPECT_FALSE(test::process_ended(process));
}

TEST_F(EndToEndStreaming, RefusalsBeforeTheFirstPieceAreOrdinaryErrors)
{
    test::HttpServerProcess server(runtime->path());
    test::HttpClient client = server.client();
    const test::HttpAnswer answer = client.post("/api/speech", R"({"text": "Hi.", "voice": "nobody", "stream": true})");
    EXPECT_EQ(answer.result(), http::status::bad_request);
    EXPECT_EQ(test::error_text(answer), "Unknown voice");
}

// Two clients a moment apart ask for a long stream, read part of it and close while the
// rest is still being written to them; round after round, the server goes on serving.
TEST_F(EndToEndStreaming, ClientsThatLeaveMidAnswerLeaveTheServerServing)
{
    test::HttpServerProcess server(runtime->path());
    std::string text;
    for (int n = 0; n < 25; ++n)
        text += "Sentence " + std::to_string(n) + " of the text is here. ";
    for (const char* kind : {"stream", "events"}) {
        SCOPED_TRACE(kind);
        const std::string body = json{{"text", text}, {kind, true}}.dump();
        const std::string request = "POST /api/speech HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + body;
        const auto leave_mid_answer = [&](std::chrono::milliseconds delay) {
            std::this_thread::sleep_for(delay);
            test::ProtocolClient client(server.http_port());
            client.send(request);
            client.read_bytes(50000);
        };
        for (const auto delay : {20ms, 300ms, 20ms, 300ms, 20ms}) {
            std::thread second(leave_mid_answer, delay);
            leave_mid_answer(0ms);
            second.join();
            ASSERT_TRUE(server.line_server().running());
        }
    }
    test::HttpClient client = server.client();
    EXPECT_EQ(client.post("/api/speech", json{{"text", "Still serving."}}.dump()).result(), http::status::ok);
}

} // namespace
} // namespace tts
