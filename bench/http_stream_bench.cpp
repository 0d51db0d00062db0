// Streaming first-byte time: the server (with "-w") started in a ready runtime folder;
// per run and answer format (WAVE, MP3) a streamed five-sentence request (time until its
// first audio bytes) and a whole-file one-sentence request in the same format (time until
// its answer is complete), interleaved. Prints the medians and their ratio.
//
// usage: http_stream_bench <runtime dir> [runs]

#include "http_client.h"
#include "timing.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

namespace {

using Milliseconds = std::chrono::duration<double, std::milli>;

const std::string five_sentences =
    "The first sentence is short. The second one follows it closely. A third sentence comes next. "
    "Then there is a fourth. The fifth sentence ends the text.";
const std::string one_sentence = "The first sentence is short.";

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: http_stream_bench <runtime dir> [runs]\n";
        return 2;
    }
    const int runs = argc > 2 ? std::stoi(argv[2]) : 11;
    tts::test::HttpServerProcess server(argv[1]);
    tts::test::HttpClient client = server.client();
    // Warm-up: voice loaded, Festival started.
    client.post("/api/speech", nlohmann::json{{"text", one_sentence}}.dump());
    std::cout << "runs " << runs << "\n";
    for (const std::string format : {"wav", "mp3"}) {
        const std::string streamed_body =
            nlohmann::json{{"text", five_sentences}, {"stream", true}, {"format", format}}.dump();
        const std::string single_body = nlohmann::json{{"text", one_sentence}, {"format", format}}.dump();
        // A WAVE stream's first piece is its header; an MP3 stream's first bytes are frames.
        const std::size_t first_audio_chunk = format == "wav" ? 1 : 0;
        std::vector<double> first_piece;
        std::vector<double> whole_stream;
        std::vector<double> single;
        for (int run = 0; run < runs; ++run) {
            const auto answer = client.post_chunked("/api/speech", streamed_body);
            if (answer.chunks.size() <= first_audio_chunk) {
                std::cerr << "the streamed answer holds no audio\n";
                return 1;
            }
            first_piece.push_back(answer.chunks[first_audio_chunk].arrived.count());
            whole_stream.push_back(answer.chunks.back().arrived.count());
            const auto start = std::chrono::steady_clock::now();
            client.post("/api/speech", single_body);
            single.push_back(Milliseconds(std::chrono::steady_clock::now() - start).count());
        }
        const double first = tts::bench::median(first_piece);
        const double one = tts::bench::median(single);
        std::cout << format << ": five sentences streamed, first audio bytes: " << first << " ms (median)\n"
                  << format << ": five sentences streamed, last bytes:        " << tts::bench::median(whole_stream)
                  << " ms (median)\n"
                  << format << ": one sentence, whole file:                  " << one << " ms (median)\n"
                  << format << ": ratio first bytes / one sentence: " << first / one << " (target <= 1.5)\n";
    }
    return 0;
}
