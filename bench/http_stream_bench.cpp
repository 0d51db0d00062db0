// Streaming first-byte time: the server (with "-w") started in a ready runtime folder;
// per run a streamed five-sentence request (time until its first audio piece) and a
// whole-file one-sentence request (time until its answer is complete), interleaved.
// Prints the medians and their ratio.
//
// usage: http_stream_bench <runtime dir> [runs]

#include "http_client.h"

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

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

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
    const std::string streamed_body = nlohmann::json{{"text", five_sentences}, {"stream", true}}.dump();
    const std::string single_body = nlohmann::json{{"text", one_sentence}}.dump();
    // Warm-up: voice loaded, Festival started.
    client.post("/api/speech", single_body);

    std::vector<double> header;
    std::vector<double> first_piece;
    std::vector<double> whole_stream;
    std::vector<double> single;
    for (int run = 0; run < runs; ++run) {
        const auto answer = client.post_chunked("/api/speech", streamed_body);
        if (answer.chunks.size() < 2) {
            std::cerr << "the streamed answer holds no audio\n";
            return 1;
        }
        header.push_back(answer.chunks[0].arrived.count());
        first_piece.push_back(answer.chunks[1].arrived.count());
        whole_stream.push_back(answer.chunks.back().arrived.count());
        const auto start = std::chrono::steady_clock::now();
        client.post("/api/speech", single_body);
        single.push_back(Milliseconds(std::chrono::steady_clock::now() - start).count());
    }
    const double first = median(first_piece);
    const double one = median(single);
    std::cout << "runs " << runs << "\n"
              << "five sentences streamed, WAVE header:       " << median(header) << " ms (median)\n"
              << "five sentences streamed, first audio piece: " << first << " ms (median)\n"
              << "five sentences streamed, last audio piece:  " << median(whole_stream) << " ms (median)\n"
              << "one sentence, whole file:                  " << one << " ms (median)\n"
              << "ratio first piece / one sentence: " << first / one << " (target <= 1.5)\n";
    return 0;
}
