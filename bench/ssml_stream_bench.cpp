// Time to the first audio event of a marked-up text: the server (with "-w") started in a
// ready runtime folder; per run the event stream of a five-sentence SSML document with
// marks, prosody, an emotion and a break, then the event stream and the whole file of its
// first sentence alone, interleaved. Prints the medians and their ratios.
//
// usage: ssml_stream_bench <runtime dir> [runs]

#include "http_client.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

using Milliseconds = std::chrono::duration<double, std::milli>;

const std::string first_sentence = "<s>The first <mark name=\"a\"/>sentence is short.</s>";
const std::string five_sentences =
    "<speak xmlns:e=\"http://www.w3.org/2009/10/emotionml\">" + first_sentence +
    " <s><prosody rate=\"90%\" pitch=\"+2st\">The second one follows it closely.</prosody></s>"
    " <s>A third <mark name=\"b\"/>sentence comes next.</s> <break time=\"200ms\"/>"
    "<s><e:emotion><e:category name=\"happy\"/>Then there is a fourth.</e:emotion></s>"
    " <s>The fifth sentence <emphasis>ends</emphasis> the text.</s></speak>";
const std::string one_sentence = "<speak>" + first_sentence + "</speak>";

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// When the first chunk holding an audio event arrived.
std::optional<double> first_audio_event(tts::test::HttpClient& client, const std::string& body)
{
    const auto answer = client.post_chunked("/api/speech", body);
    for (const auto& chunk : answer.chunks)
        if (chunk.bytes.find("event: audio") != std::string::npos)
            return chunk.arrived.count();
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: ssml_stream_bench <runtime dir> [runs]\n";
        return 2;
    }
    const int runs = argc > 2 ? std::stoi(argv[2]) : 11;
    tts::test::HttpServerProcess server(argv[1]);
    tts::test::HttpClient client = server.client();
    const std::string five_events = nlohmann::json{{"ssml", five_sentences}, {"events", true}}.dump();
    const std::string one_events = nlohmann::json{{"ssml", one_sentence}, {"events", true}}.dump();
    const std::string one_whole = nlohmann::json{{"ssml", one_sentence}}.dump();
    // Warm-up: voice loaded, Festival started.
    client.post("/api/speech", one_whole);

    std::vector<double> five_first;
    std::vector<double> one_first;
    std::vector<double> one_file;
    for (int run = 0; run < runs; ++run) {
        const std::optional<double> five = first_audio_event(client, five_events);
        const std::optional<double> one = first_audio_event(client, one_events);
        if (!five || !one) {
            std::cerr << "an event stream holds no audio\n";
            return 1;
        }
        five_first.push_back(*five);
        one_first.push_back(*one);
        const auto start = std::chrono::steady_clock::now();
        client.post("/api/speech", one_whole);
        one_file.push_back(Milliseconds(std::chrono::steady_clock::now() - start).count());
    }
    const double five = median(five_first);
    const double one = median(one_first);
    const double file = median(one_file);
    std::cout << "runs " << runs << "\n"
              << "five-sentence SSML, first audio event: " << five << " ms (median)\n"
              << "first sentence alone, first audio event: " << one << " ms (median)\n"
              << "first sentence alone, whole file:        " << file << " ms (median)\n"
              << "ratio five / first sentence's first event: " << five / one << " (target <= 1.5)\n"
              << "ratio five / first sentence's whole file:  " << five / file << "\n";
    return 0;
}
