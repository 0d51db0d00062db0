// How ready a fresh server is, with Debian's Festival and the demo voices (slt, ona); every
// figure comes from servers started for it:
//   latency      "Hello world." as the first request right after the port opens, as the
//                first request once GET /ready answers 200, as the first request a second
//                after the start, warm (median of the following requests on that
//                connection), and as the first request after the Festival idle limit (-f 2)
//                has passed; then the Festival processes of the idle server and their
//                resident memory, and how long the server took to get ready
//   concurrency  on a fresh server a second after its start: "Hello." 0.3 s and 2 s into a
//                long line spoken on another connection, against "Hello." alone once the
//                server is warm; 16 sentences as the first requests of a fresh server once
//                ready, by one client against the same sentences split over two clients;
//                and one warm-up request, then the same two-client burst right after the
//                warm-up and 2 s after it (each on a server of its own, so that the
//                two-client burst is the first one the server sees)
//
// usage: readiness_bench <server program> <runtime folder> [runs] [part...]

#include "everyday_sentences.h"
#include "support/process_probe.h"
#include "support/protocol_client.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace test = tts::test;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string hello_world = "Hello world.";
const std::string short_line = "Hello.";
const std::vector<std::string>& sentences = tts::bench::everyday_sentences;
constexpr int warm_requests = 5;
const std::string idle_seconds = "2";
constexpr auto past_idle_limit = 3s;
constexpr auto settle_time = 1s;
// How often, and how long, a fresh server is asked whether it is ready.
constexpr auto ready_poll_interval = 10ms;
constexpr auto ready_limit = 60s;
// The short line is sent while the long one runs: soon after it, and later.
const std::vector<std::chrono::milliseconds> long_line_head_starts = {300ms, 2000ms};
constexpr std::size_t long_text_sentences = 96;
// A pause after the warm-up request, in which the spare it started gets ready.
constexpr auto spare_ready_pause = 2s;

double milliseconds_of(const std::function<void()>& work)
{
    const Clock::time_point start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Whether GET /ready on `http_port` answers 200.
bool ready(std::uint16_t http_port)
{
    test::ProtocolClient http(http_port);
    http.send("GET /ready HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n");
    return http.read_line().starts_with("HTTP/1.1 200");
}

// A fresh server with HTTP, once GET /ready answers 200; `waited` is how long that took
// from the start.
struct ReadyServer {
    std::uint16_t http_port;
    test::ServerProcess server;
    double waited_ms = 0.0;
};

class Bench {
public:
    Bench(std::string program, std::string runtime, int runs)
        : program(std::move(program)), runtime(std::move(runtime)), runs(runs)
    {
    }

    void latency() const;
    void concurrency() const;

private:
    test::ServerProcess start(std::vector<std::string> arguments = {}) const
    {
        return test::ServerProcess(program, runtime, std::move(arguments));
    }

    std::unique_ptr<ReadyServer> start_ready(std::vector<std::string> arguments = {}) const
    {
        const std::uint16_t http_port = test::free_port();
        arguments.insert(arguments.end(), {"-w", std::to_string(http_port)});
        const Clock::time_point started = Clock::now();
        auto fresh = std::make_unique<ReadyServer>(ReadyServer{http_port, start(std::move(arguments))});
        while (true) {
            try {
                if (ready(http_port))
                    break;
            } catch (const std::exception&) {
                // The HTTP listener opens a moment after the line protocol's.
            }
            if (Clock::now() - started > ready_limit)
                throw std::runtime_error("the server did not get ready");
            std::this_thread::sleep_for(ready_poll_interval);
        }
        fresh->waited_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        return fresh;
    }

    std::string program;
    std::string runtime;
    int runs;
};

void Bench::latency() const
{
    std::vector<double> immediate, once_ready, time_to_ready, after_start, warm, after_idle;
    std::size_t festival_processes = 0;
    std::size_t festival_kib = 0;
    for (int run = 0; run < runs; ++run) {
        {
            test::ServerProcess server = start({"-f", idle_seconds});
            immediate.push_back(milliseconds_of([&] { server.connect().request_sound(hello_world); }));
        }
        {
            const std::unique_ptr<ReadyServer> fresh = start_ready();
            time_to_ready.push_back(fresh->waited_ms);
            test::ProtocolClient client = fresh->server.connect();
            once_ready.push_back(milliseconds_of([&] { client.request_sound(hello_world); }));
        }
        test::ServerProcess server = start({"-f", idle_seconds});
        std::this_thread::sleep_for(settle_time);
        test::ProtocolClient client = server.connect();
        after_start.push_back(milliseconds_of([&] { client.request_sound(hello_world); }));
        std::vector<double> warm_run;
        for (int i = 0; i < warm_requests; ++i)
            warm_run.push_back(milliseconds_of([&] { client.request_sound(hello_world); }));
        warm.push_back(median(warm_run));
        std::this_thread::sleep_for(past_idle_limit);
        const std::vector<pid_t> idle_festival = test::child_processes(server.pid());
        festival_processes = idle_festival.size();
        festival_kib = test::resident_kib(idle_festival);
        after_idle.push_back(milliseconds_of([&] { client.request_sound(hello_world); }));
    }
    const double warm_ms = median(warm);
    std::printf("latency of \"%s\", median of %d fresh servers:\n", hello_world.c_str(), runs);
    std::printf("  first request as the port opens:   %7.1f ms (%.1fx warm)\n", median(immediate),
                median(immediate) / warm_ms);
    std::printf("  first request once ready:           %7.1f ms (%.1fx warm; target at most 2x), ready %.0f ms "
                "after the start\n",
                median(once_ready), median(once_ready) / warm_ms, median(time_to_ready));
    std::printf("  first request 1 s after the start:  %7.1f ms (%.1fx warm; target at most 2x)\n",
                median(after_start), median(after_start) / warm_ms);
    std::printf("  warm:                               %7.1f ms\n", warm_ms);
    std::printf("  first request after the idle limit: %7.1f ms (%.1fx warm; target at most 2x)\n",
                median(after_idle), median(after_idle) / warm_ms);
    std::printf("  idle server: %zu Festival processes, %.1f MiB resident together\n", festival_processes,
                static_cast<double>(festival_kib) / 1024.0);
}

std::string long_text()
{
    std::string text;
    for (std::size_t n = 0; n < long_text_sentences; ++n)
        text += sentences[n % sentences.size()] + " ";
    return text;
}

void Bench::concurrency() const
{
    std::vector<std::vector<double>> during(long_line_head_starts.size());
    std::vector<double> alone, one_client, two_clients, two_clients_later, first_one_client, first_two_clients;
    const auto speak = [](test::ProtocolClient& client, std::size_t from, std::size_t step) {
        for (std::size_t i = from; i < 2 * sentences.size(); i += step)
            client.request_sound(sentences[i % sentences.size()]);
    };
    const auto two_clients_at_once = [&](test::ProtocolClient& first, test::ProtocolClient& second) {
        return milliseconds_of([&] {
            std::jthread other([&] { speak(second, 1, 2); });
            speak(first, 0, 2);
        });
    };
    const auto two_client_burst = [&](std::chrono::milliseconds pause) {
        test::ServerProcess server = start();
        std::this_thread::sleep_for(settle_time);
        test::ProtocolClient first = server.connect();
        test::ProtocolClient second = server.connect();
        first.request_sound(short_line);
        std::this_thread::sleep_for(pause);
        return two_clients_at_once(first, second);
    };
    for (int run = 0; run < runs; ++run) {
        {
            const std::unique_ptr<ReadyServer> fresh = start_ready();
            test::ProtocolClient client = fresh->server.connect();
            first_one_client.push_back(milliseconds_of([&] { speak(client, 0, 1); }));
        }
        {
            const std::unique_ptr<ReadyServer> fresh = start_ready();
            test::ProtocolClient first = fresh->server.connect();
            test::ProtocolClient second = fresh->server.connect();
            first_two_clients.push_back(two_clients_at_once(first, second));
        }
        for (std::size_t i = 0; i < long_line_head_starts.size(); ++i) {
            test::ServerProcess server = start();
            std::this_thread::sleep_for(settle_time);
            test::ProtocolClient long_client = server.connect();
            test::ProtocolClient short_client = server.connect();
            long_client.send(long_text() + "\n");
            std::this_thread::sleep_for(long_line_head_starts[i]);
            during[i].push_back(milliseconds_of([&] { short_client.request_sound(short_line); }));
            long_client.read_sound();
            std::vector<double> alone_run;
            for (int n = 0; n < warm_requests; ++n)
                alone_run.push_back(milliseconds_of([&] { short_client.request_sound(short_line); }));
            alone.push_back(median(alone_run));
        }
        {
            test::ServerProcess server = start();
            std::this_thread::sleep_for(settle_time);
            test::ProtocolClient client = server.connect();
            client.request_sound(short_line);
            one_client.push_back(milliseconds_of([&] { speak(client, 0, 1); }));
        }
        two_clients.push_back(two_client_burst(0ms));
        two_clients_later.push_back(two_client_burst(spare_ready_pause));
    }
    std::printf("concurrency on fresh servers, median of %d:\n", runs);
    for (std::size_t i = 0; i < long_line_head_starts.size(); ++i)
        std::printf("  \"%s\" %lld ms into a %zu-byte line: %.1f ms, alone %.1f ms (%.1fx; target at most 3x)\n",
                    short_line.c_str(), static_cast<long long>(long_line_head_starts[i].count()),
                    long_text().size(), median(during[i]), median(alone), median(during[i]) / median(alone));
    std::printf("  %zu sentences as the first requests of a server once ready: 1 client %.0f ms, 2 clients %.0f ms, "
                "speed-up %.2fx (target at least 1.7x)\n",
                2 * sentences.size(), median(first_one_client), median(first_two_clients),
                median(first_one_client) / median(first_two_clients));
    std::printf("  %zu sentences after one warm-up request: 1 client %.0f ms; 2 clients right after it %.0f ms, "
                "speed-up %.2fx (target at least 1.7x); 2 clients %lld s after it %.0f ms, speed-up %.2fx (%u cores)\n",
                2 * sentences.size(), median(one_client), median(two_clients),
                median(one_client) / median(two_clients),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(spare_ready_pause).count()),
                median(two_clients_later), median(one_client) / median(two_clients_later),
                std::thread::hardware_concurrency());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: readiness_bench <server program> <runtime folder> [runs] [latency|concurrency]...\n");
        return 2;
    }
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    std::vector<std::string> parts(argv + std::min(argc, 4), argv + argc);
    if (parts.empty())
        parts = {"latency", "concurrency"};
    const Bench bench(argv[1], argv[2], runs);
    try {
        for (const std::string& part : parts) {
            if (part == "latency")
                bench.latency();
            else if (part == "concurrency")
                bench.concurrency();
            else
                throw std::invalid_argument("unknown part " + part);
            std::fflush(stdout);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "readiness_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
