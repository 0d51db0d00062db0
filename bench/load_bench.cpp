// Load on a running server: first its memory per connection (each connection with a
// loaded voice and a running Festival child), then for 1, 4 and 16 clients at once, each
// sending the same sentences one request at a time, the requests per second and the
// median and 95th-percentile latency. Every client's first request (voice load and
// Festival start) is a warm-up outside the timing.
//
// usage: load_bench <port> <server pid> <passes over the sentences per client>

#include "platform/unique_fd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <barrier>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const std::vector<std::string> sentences = {
    "Good morning.",
    "The train to the coast leaves at half past nine.",
    "Please close the window before you go.",
    "How much does the blue one cost?",
    "We walked along the river until the sun went down.",
    "Thank you very much.",
    "The meeting has been moved to Thursday afternoon.",
    "Could you say that again, a little more slowly?",
};
const std::vector<int> client_counts = {1, 4, 16};
constexpr int memory_connections = 16;
constexpr double kib_per_mib = 1024.0;

class Connection {
public:
    explicit Connection(std::uint16_t port) : socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect to port " + std::to_string(port));
    }

    // Sends one text line and reads its sound answer; throws on anything else.
    void speak(const std::string& text)
    {
        const std::string line = text + "\n";
        if (::send(socket.get(), line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
            throw std::runtime_error("send failed");
        std::size_t end;
        while ((end = input.find('\n')) == std::string::npos)
            receive();
        std::size_t size = 0;
        if (!input.starts_with("ok ") || std::from_chars(input.data() + 3, input.data() + end, size).ptr !=
                                             input.data() + end)
            throw std::runtime_error("not a sound answer: " + input.substr(0, end));
        input.erase(0, end + 1);
        while (input.size() < size)
            receive();
        input.erase(0, size);
    }

private:
    void receive()
    {
        char chunk[65536];
        const ssize_t count = ::recv(socket.get(), chunk, sizeof chunk, 0);
        if (count <= 0)
            throw std::runtime_error("the server closed the connection");
        input.append(chunk, static_cast<std::size_t>(count));
    }

    tts::UniqueFd socket;
    std::string input;
};

std::size_t resident_kib(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:"))
            return std::stoul(line.substr(6));
    }
    throw std::runtime_error("no resident size for process " + std::to_string(pid));
}

// The process's stat line; empty when it has ended meanwhile.
std::string stat_line(const std::filesystem::path& process)
{
    try {
        std::ifstream stat(process / "stat");
        std::string text;
        std::getline(stat, text);
        return text;
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<pid_t> children_of(pid_t parent)
{
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        // "pid (name) state parent ..."
        const std::string text = stat_line(entry.path());
        const std::size_t name_end = text.rfind(')');
        pid_t pid = 0;
        pid_t parent_of_entry = 0;
        if (name_end == std::string::npos || name_end + 4 > text.size())
            continue;
        std::from_chars(text.data(), text.data() + text.size(), pid);
        std::from_chars(text.data() + name_end + 4, text.data() + text.size(), parent_of_entry);
        if (parent_of_entry == parent)
            children.push_back(pid);
    }
    return children;
}

void report_memory(std::uint16_t port, pid_t server)
{
    const std::size_t idle = resident_kib(server);
    std::vector<Connection> connections;
    for (int i = 0; i < memory_connections; ++i) {
        connections.emplace_back(port);
        connections.back().speak(sentences.front());
    }
    const std::size_t loaded = resident_kib(server);
    const std::vector<pid_t> festivals = children_of(server);
    std::size_t festival_kib = 0;
    for (const pid_t child : festivals)
        festival_kib += resident_kib(child);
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
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
    std::barrier warmed_up(clients + 1);
    Clock::time_point start;
    {
        std::vector<std::jthread> threads;
        for (auto& own : latencies) {
            threads.emplace_back([&, port] {
                Connection connection(port);
                connection.speak(sentences.front());
                warmed_up.arrive_and_wait();
                for (int pass = 0; pass < passes; ++pass) {
                    for (const std::string& sentence : sentences) {
                        const Clock::time_point sent = Clock::now();
                        connection.speak(sentence);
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
