// Load on a running server: first its memory per connection (each connection with a
// loaded voice and a running Festival child), then for 1, 4 and 16 clients at once, each
// sending the same sentences one request at a time, the requests per second and the
// median and 95th-percentile latency. Every client's first request (voice load and
// Festival start) is a warm-up outside the timing.
//
// usage: load_bench <port> <server pid> <passes over the sentences per client>

#include "everyday_sentences.h"
#include "support/process_probe.h"
#include "support/protocol_client.h"

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace test = tts::test;
using Clock = std::chrono::steady_clock;

const std::vector<std::string>& sentences = tts::bench::everyday_sentences;
const std::vector<int> client_counts = {1, 4, 16};
constexpr int memory_connections = 16;
constexpr double kib_per_mib = 1024.0;

// Memory per connection comes from two readings of the server's resident size, one before and one
// after the connections open. The vector keeps the connections open until the function returns, so
// the second reading and the child listing both see them connected.
void report_memory(std::uint16_t port, pid_t server)
{
    const std::size_t idle = test::resident_kib(server);
    std::vector<test::ProtocolClient> connections;
    for (int i = 0; i < memory_connections; ++i)
        connections.emplace_back(port).request_sound(sentences.front());
    const std::size_t loaded = test::resident_kib(server);
    const std::vector<pid_t> festivals = test::child_processes(server);
    const std::size_t festival_kib = test::resident_kib(festivals);
    // Both sizes become double before the subtraction, because the unsigned difference would wrap
    // if the server had shrunk; here it prints as negative. With 102400 KiB idle and 118784 KiB
    // loaded, 16384 / 16 / 1024 gives 1.00 MiB per connection.
    std::printf("server memory: %.1f MiB idle, %.1f MiB with %d connections: %.2f MiB per connection\n",
                idle / kib_per_mib, loaded / kib_per_mib, memory_connections,
                (static_cast<double>(loaded) - static_cast<double>(idle)) / memory_connections / kib_per_mib);
    if (!festivals.empty())
        std::printf("Festival children: %zu, %.1f MiB resident each\n", festivals.size(),
                    festival_kib / kib_per_mib / static_cast<double>(festivals.size()));
}

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const double position = fraction * static_cast<double>(values.size() - 1);
    return values[static_cast<std::size_t>(position + 0.5)];
}

void report_load(std::uint16_t port, int clients, int passes)
{
    // One list per client, all created before the threads start: each thread appends only to its
    // own, so no lock is needed and the references stay valid.
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
    // The extra place is for this thread, which starts the clock once every client has finished
    // its warm-up.
    std::barrier warmed_up(clients + 1);
    Clock::time_point start;
    {
        // The inner block matters: leaving it destroys the jthreads, which joins them, so the
        // elapsed time below covers the slowest client and the lists are complete when merged.
        std::vector<std::jthread> threads;
        for (auto& own : latencies) {
            threads.emplace_back([&, port] {
                test::ProtocolClient connection(port);
                connection.request_sound(sentences.front());
                warmed_up.arrive_and_wait();
                for (int pass = 0; pass < passes; ++pass) {
                    for (const std::string& sentence : sentences) {
                        const Clock::time_point sent = Clock::now();
                        connection.request_sound(sentence);
                        own.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
                    }
                }
            });
        }
        warmed_up.arrive_and_wait();
        start = Clock::now();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (const auto& own : latencies)
        all.insert(all.end(), own.begin(), own.end());
    const double per_second = static_cast<double>(all.size()) / seconds;
    // The request count is clients × passes × sentences: 4 clients with 3 passes over the 8
    // sentences make 96.
    std::printf("%7d %9zu %8.2f %10.0f %8.0f\n", clients, all.size(), per_second, percentile(all, 0.5),
                percentile(all, 0.95));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: load_bench <port> <server pid> <passes over the sentences per client>\n";
        return 2;
    }
    try {
        const auto port = static_cast<std::uint16_t>(std::stoi(argv[1]));
        const pid_t server = std::stoi(argv[2]);
        const int passes = std::stoi(argv[3]);
        report_memory(port, server);
        std::printf("%zu sentences, %d passes per client\n", sentences.size(), passes);
        std::printf("clients  requests    req/s  median ms   p95 ms\n");
        for (const int clients : client_counts)
            report_load(port, clients, passes);
    } catch (const std::exception& error) {
        std::cerr << "load_bench: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
