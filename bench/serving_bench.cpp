// How the server shares itself between clients, with Debian's Festival and the English
// demo voice; each part runs against a server of its own, started fresh:
//   throughput   16 short sentences by one client one after the other, against the same
//                sentences split over two clients at once: the speed-up
//   connections  after a burst of requests has brought the Festival pool to its bound,
//                connections that each selected slt, spoke one short line and stay open:
//                the server's and its Festival processes' resident memory after 1, 30,
//                100, 300 and 1000 of them, the growth per connection between them, and
//                how many Festival processes there are
//   requests     "Hello." alone, then while a 16384-byte text line is synthesised on
//                another connection (the ratio of the two); the server's peak resident
//                memory for that one line and its idle size a few seconds after, then on a
//                new server the same for four such lines at once
//
// usage: serving_bench <server program> <runtime folder> [part...]   (default: every part)

#include "everyday_sentences.h"
#include "speech/request_memory.h"
#include "support/process_probe.h"
#include "support/protocol_client.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace test = tts::test;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

const std::vector<std::string>& sentences = tts::bench::everyday_sentences;
const std::string short_line = "Hello.";
constexpr std::size_t long_text_bytes = 16384;
constexpr int throughput_rounds = 3;
constexpr int short_timings = 5;
// The long line has started (Festival is analysing it) when the short ones are timed.
constexpr auto long_line_head_start = std::chrono::seconds(2);
constexpr int concurrent_long_lines = 4;
// How long after long requests the idle server's size is read.
constexpr std::chrono::duration<double> idle_wait = std::chrono::seconds(3);
// How long a client waits for the answer to a 16384-byte line on a busy machine.
constexpr auto long_answer_limit = std::chrono::seconds(3600);
const std::vector<int> connection_counts = {1, 30, 100, 300, 1000};
// Connections asking at once to bring the Festival pool to its bound, per core.
constexpr unsigned pool_fillers_per_core = 4;
// Connections opened and answered together while the count grows.
constexpr std::size_t connection_batch = 50;
// The cost the server charges a text line: request_base_bytes + bytes_per_text_byte per byte.
constexpr double kib_per_mib = 1024.0;

double mib(std::size_t kib) { return static_cast<double>(kib) / kib_per_mib; }

Seconds time_of(const std::function<void()>& work)
{
    const Clock::time_point start = Clock::now();
    work();
    return Clock::now() - start;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// About 16384 bytes of varied English sentences, cut to exactly that length.
std::string long_text()
{
    std::string text;
    for (std::size_t n = 0; text.size() < long_text_bytes; ++n)
        text += sentences[n % sentences.size()] + " Item " + std::to_string(n) + " follows. ";
    text.resize(long_text_bytes);
    text.back() = '.';
    return text;
}

class Bench {
public:
    Bench(std::string program, std::string runtime) : program(std::move(program)), runtime(std::move(runtime)) {}

    void throughput() const;
    void connections() const;
    void requests() const;

private:
    test::ServerProcess start() const { return test::ServerProcess(program, runtime, {}); }

    std::string program;
    std::string runtime;
};

// Processor time of the server and its Festival processes together.
Seconds busy_time(pid_t server)
{
    Seconds total = test::processor_time(server);
    for (const pid_t festival : test::child_processes(server))
        total += test::processor_time(festival);
    return total;
}

// The wall time of `work`, and how many cores the server and Festival kept busy meanwhile
// (on a shared machine the speed-up is bounded by what the other processes leave).
std::pair<double, double> timed_work(pid_t server, const std::function<void()>& work)
{
    const Seconds busy_before = busy_time(server);
    const double seconds = time_of(work).count();
    return {seconds, (busy_time(server) - busy_before).count() / seconds};
}

void Bench::throughput() const
{
    test::ServerProcess server = start();
    test::ProtocolClient first = server.connect();
    test::ProtocolClient second = server.connect();
    // Both connections load the voice and warm a Festival process each.
    {
        std::jthread other([&] { second.request_sound(short_line); });
        first.request_sound(short_line);
    }
    const auto speak_all = [](test::ProtocolClient& client) {
        for (const std::string& sentence : sentences)
            client.request_sound(sentence);
    };
    double one_client = 0;
    double two_clients = 0;
    for (int round = 0; round < throughput_rounds; ++round) {
        const auto [one, one_cores] = timed_work(server.pid(), [&] {
            speak_all(first);
            speak_all(first);
        });
        const auto [two, two_cores] = timed_work(server.pid(), [&] {
            std::jthread other([&] { speak_all(second); });
            speak_all(first);
        });
        std::printf("  round %d: 1 client %.2f s (%.2f cores busy), 2 clients %.2f s (%.2f cores busy)\n",
                    round + 1, one, one_cores, two, two_cores);
        one_client = round == 0 ? one : std::min(one_client, one);
        two_clients = round == 0 ? two : std::min(two_clients, two);
    }
    std::printf("throughput: %zu sentences, best of %d: 1 client %.2f s, 2 clients %.2f s, speed-up %.2fx "
                "(target at least 1.8x; %u cores)\n",
                2 * sentences.size(), throughput_rounds, one_client, two_clients, one_client / two_clients,
                std::thread::hardware_concurrency());
}

// Brings the Festival pool to its bound: more connections than the server runs requests
// at once, each asking for a few sentences at the same time, then gone.
void fill_festival_pool(const test::ServerProcess& server)
{
    std::string text;
    for (const std::string& sentence : sentences)
        text += sentence + " ";
    std::vector<test::ProtocolClient> clients;
    for (unsigned i = 0; i < pool_fillers_per_core * std::thread::hardware_concurrency(); ++i)
        clients.push_back(server.connect());
    std::vector<std::jthread> threads;
    for (test::ProtocolClient& client : clients)
        threads.emplace_back([&client, &text] { client.request_sound(text); });
}

void Bench::connections() const
{
    test::ServerProcess server = start();
    fill_festival_pool(server);
    std::printf("Festival processes after a burst of requests: %zu\n", test::child_processes(server.pid()).size());
    std::vector<test::ProtocolClient> open;
    std::map<int, std::pair<std::size_t, std::size_t>> memory; // server KiB, Festival KiB
    std::printf("connections  server MiB  Festival MiB  Festival processes\n");
    for (const int target : connection_counts) {
        while (open.size() < static_cast<std::size_t>(target)) {
            const std::size_t batch = std::min(connection_batch, static_cast<std::size_t>(target) - open.size());
            const std::size_t first = open.size();
            for (std::size_t i = 0; i < batch; ++i) {
                open.push_back(server.connect());
                open.back().send("set-voice slt\n" + short_line + "\n");
            }
            for (std::size_t i = first; i < open.size(); ++i) {
                if (const std::string answer = open[i].read_line(); answer != "ok\n")
                    throw std::runtime_error("set-voice answered " + answer);
                open[i].read_sound();
            }
        }
        const std::vector<pid_t> festivals = test::child_processes(server.pid());
        const std::size_t server_kib = test::resident_kib(server.pid());
        const std::size_t festival_kib = test::resident_kib(festivals);
        memory[target] = {server_kib, festival_kib};
        std::printf("%11d %11.1f %13.1f %19zu\n", target, mib(server_kib), mib(festival_kib), festivals.size());
    }
    const auto growth = [&](int from, int to, bool with_festival) {
        const auto total = [&](int count) {
            return static_cast<double>(memory[count].first + (with_festival ? memory[count].second : 0));
        };
        return (total(to) - total(from)) / (to - from);
    };
    std::printf("server growth per connection from 100 to 1000: %.1f KiB (target at most 64 KB)\n",
                growth(100, 1000, false));
    std::printf("server + Festival growth per connection from 30 to 300: %.1f KiB (target at most 128 KiB)\n",
                growth(30, 300, true));
}

void Bench::requests() const
{
    const std::string text = long_text();
    {
        test::ServerProcess server = start();
        test::ProtocolClient shorts = server.connect();
        test::ProtocolClient longs = server.connect();
        longs.set_receive_timeout(long_answer_limit);
        shorts.request_sound(short_line);
        longs.request_sound(short_line);
        const auto time_short_lines = [&] {
            std::vector<double> times;
            for (int i = 0; i < short_timings; ++i)
                times.push_back(time_of([&] { shorts.request_sound(short_line); }).count());
            return median(times);
        };
        const double alone = time_short_lines();
        const std::size_t before_kib = test::resident_kib(server.pid());

        const Clock::time_point long_sent = Clock::now();
        longs.send(text + "\n");
        std::this_thread::sleep_for(long_line_head_start);
        shorts.request_sound(short_line); // may start a Festival process
        const double during = time_short_lines();
        const Clock::time_point shorts_done = Clock::now();
        const std::size_t answer_bytes = longs.read_sound().size();
        const Seconds long_time = Clock::now() - long_sent;
        if (long_time <= shorts_done - long_sent)
            std::printf("warning: the long line ended before the short ones were timed\n");
        std::printf("fairness: \"%s\" alone %.3f s, during a %zu-byte line %.3f s: %.2fx (target at most 3x)\n",
                    short_line.c_str(), alone, text.size(), during, during / alone);

        const std::size_t peak_kib = test::peak_resident_kib(server.pid());
        const double estimate_mib = static_cast<double>(tts::synthesis_memory_cost(text.size())) / (1 << 20);
        const double request_kib = static_cast<double>(peak_kib) - static_cast<double>(before_kib);
        std::printf("one %zu-byte line: %.1f s, %.1f MB answer; server %.1f MiB before, peak %.1f MiB: "
                    "%.1f MiB for the request, %.1f KiB per text byte (estimate %.0f MiB)\n",
                    text.size(), long_time.count(), static_cast<double>(answer_bytes) / 1e6, mib(before_kib),
                    mib(peak_kib), request_kib / kib_per_mib, request_kib / static_cast<double>(text.size()),
                    estimate_mib);
        std::this_thread::sleep_for(idle_wait);
        std::printf("idle %.0f s after it: %.1f MiB (target within 64 MiB of before)\n", idle_wait.count(),
                    mib(test::resident_kib(server.pid())));
    }
    {
        test::ServerProcess server = start();
        std::vector<test::ProtocolClient> clients;
        for (int i = 0; i < concurrent_long_lines; ++i) {
            clients.push_back(server.connect());
            clients.back().set_receive_timeout(long_answer_limit);
        }
        const auto all_at_once = [&](const std::string& line) {
            std::vector<std::future<void>> answers;
            for (test::ProtocolClient& client : clients)
                answers.push_back(std::async(std::launch::async, [&] { client.request_sound(line); }));
            for (auto& answer : answers)
                answer.get();
        };
        all_at_once(short_line);
        const std::size_t before_kib = test::resident_kib(server.pid());
        const double seconds = time_of([&] { all_at_once(text); }).count();
        const std::size_t peak_kib = test::peak_resident_kib(server.pid());
        std::printf("%d %zu-byte lines at once: %.1f s; server %.1f MiB before, peak %.1f MiB: %.1f MiB for "
                    "the requests\n",
                    concurrent_long_lines, text.size(), seconds, mib(before_kib), mib(peak_kib),
                    mib(peak_kib - before_kib));
        std::this_thread::sleep_for(idle_wait);
        std::printf("idle %.0f s after them: %.1f MiB\n", idle_wait.count(), mib(test::resident_kib(server.pid())));
    }
}

// The connections part holds a socket per connection.
void raise_descriptor_limit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: serving_bench <server program> <runtime folder> [throughput|connections|requests]...\n";
        return 2;
    }
    raise_descriptor_limit();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<std::string> parts(argv + 3, argv + argc);
    if (parts.empty())
        parts = {"throughput", "connections", "requests"};
    try {
        const Bench bench(argv[1], argv[2]);
        for (const std::string& part : parts) {
            if (part == "throughput")
                bench.throughput();
            else if (part == "connections")
                bench.connections();
            else if (part == "requests")
                bench.requests();
            else
                throw std::runtime_error("unknown part " + part);
        }
    } catch (const std::exception& error) {
        std::cerr << "serving_bench: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
