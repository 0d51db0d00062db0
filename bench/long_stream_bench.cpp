// Long streamed texts, with the server (with "-w") started in a ready runtime folder:
//   - time to the first 100 ms of streamed audio of texts of 1, 4 and 16 KB (everyday
//     sentences over and over) against the first sentence streamed alone;
//   - the 16 KB text streamed whole against its sentences streamed one after another by
//     one client (each request complete before the next);
//   - 24 clients starting 3000-byte streams at once: the time until each has its first
//     audio, the median and the last.
// Prints medians over the runs and the ratios beside their targets.
//
// usage: long_stream_bench <runtime dir> [runs]

#include "everyday_sentences.h"
#include "http_client.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstddef>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr std::size_t wave_header_bytes = 44;
// 100 ms of 16-bit samples at the demo voice's 16 kHz.
constexpr std::size_t first_audio_bytes = 3200;
constexpr std::size_t concurrent_clients = 24;
constexpr std::size_t concurrent_text_bytes = 3000;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Everyday sentences over and over, as many as fit in `bytes`.
std::vector<std::string> sentences_within(std::size_t bytes)
{
    std::vector<std::string> sentences;
    std::size_t used = 0;
    for (std::size_t k = 0;; ++k) {
        const std::string& next = tts::bench::everyday_sentences[k % tts::bench::everyday_sentences.size()];
        if (used + next.size() + 1 > bytes)
            return sentences;
        sentences.push_back(next);
        used += next.size() + 1;
    }
}

std::string joined(const std::vector<std::string>& sentences)
{
    std::string text;
    for (const std::string& sentence : sentences)
        text += sentence + " ";
    return text;
}

struct StreamTimes {
    double first_audio = 0; // ms until the first 100 ms of audio
    double complete = 0;    // ms until the last chunk
};

StreamTimes stream(tts::test::HttpClient& client, const std::string& text)
{
    const auto answer = client.post_chunked("/api/speech", nlohmann::json{{"text", text}, {"stream", true}}.dump());
    if (answer.head.result() != boost::beast::http::status::ok || answer.chunks.empty())
        throw std::runtime_error("the stream failed: " + answer.head.body());
    StreamTimes times;
    std::size_t bytes = 0;
    for (const auto& chunk : answer.chunks) {
        bytes += chunk.bytes.size();
        if (times.first_audio == 0 && bytes >= wave_header_bytes + first_audio_bytes)
            times.first_audio = chunk.arrived.count();
    }
    if (times.first_audio == 0)
        times.first_audio = answer.chunks.back().arrived.count();
    times.complete = answer.chunks.back().arrived.count();
    return times;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: long_stream_bench <runtime dir> [runs]\n";
        return 2;
    }
    const int runs = argc > 2 ? std::stoi(argv[2]) : 3;
    tts::test::HttpServerProcess server(argv[1]);
    tts::test::HttpClient client = server.client();
    const std::string first_sentence = tts::bench::everyday_sentences.front();
    // Warm-up: voice loaded, Festival started.
    stream(client, joined(sentences_within(1024)));

    std::vector<double> alone;
    for (int run = 0; run < runs; ++run)
        alone.push_back(stream(client, first_sentence).first_audio);
    const double first_alone = median(alone);
    std::cout << "runs " << runs << "\n"
              << "first sentence alone, first 100 ms: " << first_alone << " ms\n";
    for (const std::size_t kilobytes : {1, 4, 16}) {
        const std::string text = joined(sentences_within(kilobytes * 1024));
        std::vector<double> first;
        for (int run = 0; run < runs; ++run)
            first.push_back(stream(client, text).first_audio);
        std::cout << kilobytes << " KB text (" << text.size() << " bytes), first 100 ms: " << median(first)
                  << " ms, " << median(first) / first_alone << "x the first sentence alone (target <= 2)\n";
    }

    const std::vector<std::string> sentences = sentences_within(16 * 1024);
    std::vector<double> whole;
    std::vector<double> one_by_one;
    for (int run = 0; run < runs; ++run) {
        whole.push_back(stream(client, joined(sentences)).complete);
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& sentence : sentences)
            stream(client, sentence);
        one_by_one.push_back(Milliseconds(std::chrono::steady_clock::now() - start).count());
    }
    std::cout << "16 KB text streamed whole: " << median(whole) << " ms; its " << sentences.size()
              << " sentences one after another: " << median(one_by_one) << " ms; "
              << median(whole) / median(one_by_one) << "x (target <= 0.6)\n";

    const std::string text = joined(sentences_within(concurrent_text_bytes));
    std::vector<double> medians;
    std::vector<double> lasts;
    for (int run = 0; run < runs; ++run) {
        std::vector<std::unique_ptr<tts::test::HttpClient>> clients;
        for (std::size_t k = 0; k < concurrent_clients; ++k)
            clients.push_back(std::make_unique<tts::test::HttpClient>(server.http_port()));
        std::vector<double> first(concurrent_clients);
        std::barrier start(static_cast<std::ptrdiff_t>(concurrent_clients));
        std::vector<std::jthread> threads;
        for (std::size_t k = 0; k < concurrent_clients; ++k)
            threads.emplace_back([&, k] {
                start.arrive_and_wait();
                first[k] = stream(*clients[k], text).first_audio;
            });
        threads.clear();
        medians.push_back(median(first));
        lasts.push_back(*std::max_element(first.begin(), first.end()));
    }
    std::cout << concurrent_clients << " clients starting " << text.size()
              << "-byte streams at once, first 100 ms: median " << median(medians) << " ms, the last "
              << median(lasts) << " ms (target <= 2000)\n";
    return 0;
}
