// Streamed speech from the real server process with Debian's Festival and the demo
// voice: the answer comes sentence by sentence while the rest is still rendered.

#include "audio/wave_file_reader.h"
#include "http_client.h"
#include "server/runtime_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tts {
namespace {

namespace http = boost::beast::http;
using nlohmann::json;

constexpr std::size_t wave_header_bytes = 44;
const std::string five_sentences =
    "The first sentence is short. The second one follows it closely. A third sentence comes next. "
    "Then there is a fourth. The fifth sentence ends the text.";

class EndToEndStreaming : public testing::Test {
protected:
    static void SetUpTestSuite() { runtime = new test::RuntimeFolder(test::FestivalKind::real); }
    static void TearDownTestSuite()
    {
        delete runtime;
        runtime = nullptr;
    }
    static test::RuntimeFolder* runtime;
};

test::RuntimeFolder* EndToEndStreaming::runtime = nullptr;

TEST_F(EndToEndStreaming, PiecesArriveWhileTheRestIsRenderedAndAddUpToTheWholeFile)
{
    test::HttpServerProcess server(runtime->path());
    test::HttpClient client = server.client();
    for (const std::string emotion : {"", "emo-start:happiness;emo-finish:neutral"}) {
        SCOPED_TRACE(emotion);
        json body = {{"text", five_sentences}, {"emotion", emotion}};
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
        EXPECT_EQ(pcm.size(), whole_wave.samples.size() * 2);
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

TEST_F(EndToEndStreaming, RefusalsBeforeTheFirstPieceAreOrdinaryErrors)
{
    test::HttpServerProcess server(runtime->path());
    test::HttpClient client = server.client();
    const test::HttpAnswer answer = client.post("/api/speech", R"({"text": "Hi.", "voice": "nobody", "stream": true})");
    EXPECT_EQ(answer.result(), http::status::bad_request);
    EXPECT_EQ(test::error_text(answer), "Unknown voice");
}

} // namespace
} // namespace tts
