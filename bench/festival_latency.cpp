// Warm request latency of the server against Festival's own text2wave, and the server's
// resident memory with many connections.
//
// Latency: one server is started in the runtime folder; one connection selects the voice
// and speaks a first line, so the voice is loaded and the connection's Festival child is
// running. Each run then times, sentence by sentence and back to back so that both see the
// same machine load, the server's answer to the sentence (request sent to the last byte of
// the WAVE file read) and text2wave with the same slt voice writing that sentence to a
// WAVE file. Prints per-sentence and per-run medians in milliseconds and their ratio.
//
// Memory: a second, fresh server; connections are opened one after another, each selects
// the voice and speaks one line and stays open. Prints the server's VmRSS (and the sum of
// its Festival children's) after the first and after the last connection.
//
// usage: festival_latency <tts-server> <runtime dir> <runs> [connections]

#include "support/child_process.h"
#include "support/process_probe.h"
#include "support/protocol_client.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace test = tts::test;
using Clock = std::chrono::steady_clock;

const std::vector<std::string> sentences = {
    "Hello world.",
    "The quick brown fox jumps over the lazy dog.",
    "Please call me back when you have a minute to spare.",
    "Our train leaves the station at half past seven in the morning.",
    "Speech synthesis turns written text into sound that people can understand.",
};
const std::string voice_name = "slt";
const std::string text2wave_voice = "(voice_cmu_us_slt_arctic_hts)";
constexpr int default_connections = 20;

double milliseconds_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void run_command(const std::string& program, const std::vector<std::string>& arguments,
                 const fs::path& directory)
{
    const test::ProcessResult result = test::run_process(program, arguments, directory);
    if (result.exit_status != 0)
        throw std::runtime_error(program + " failed: " + result.standard_error);
}

void select_voice(test::ProtocolClient& connection)
{
    if (connection.request_line("set-voice " + voice_name) != "ok\n")
        throw std::runtime_error("cannot select the voice " + voice_name);
}

void measure_latency(const std::string& server_program, const fs::path& directory, int runs)
{
    test::ServerProcess server(server_program, directory, {});
    test::ProtocolClient connection = server.connect();
    select_voice(connection);
    connection.request_sound(sentences.front());

    const fs::path text_file = directory / "bench-sentence.txt";
    const fs::path wave_file = directory / "bench-sentence.wav";
    std::vector<std::vector<double>> server_ms(sentences.size());
    std::vector<std::vector<double>> text2wave_ms(sentences.size());
    std::vector<double> server_run_ms;
    std::vector<double> text2wave_run_ms;
    for (int run = 0; run < runs; ++run) {
        double server_total = 0;
        double text2wave_total = 0;
        for (std::size_t i = 0; i < sentences.size(); ++i) {
            auto start = Clock::now();
            connection.request_sound(sentences[i]);
            server_ms[i].push_back(milliseconds_since(start));
            server_total += server_ms[i].back();

            std::ofstream(text_file, std::ios::trunc) << sentences[i] << '\n';
            start = Clock::now();
            run_command("text2wave", {"-eval", text2wave_voice, "-o", wave_file.string(), text_file.string()},
                        directory);
            text2wave_ms[i].push_back(milliseconds_since(start));
            text2wave_total += text2wave_ms[i].back();
        }
        server_run_ms.push_back(server_total);
        text2wave_run_ms.push_back(text2wave_total);
    }
    fs::remove(text_file);
    fs::remove(wave_file);

    std::cout << "Warm request latency against text2wave, medians of " << runs << " runs (ms):\n"
              << std::fixed << std::setprecision(1);
    std::cout << std::setw(10) << "server" << std::setw(12) << "text2wave" << std::setw(8) << "ratio"
              << "  sentence\n";
    for (std::size_t i = 0; i < sentences.size(); ++i) {
        const double ours = median(server_ms[i]);
        const double theirs = median(text2wave_ms[i]);
        std::cout << std::setw(10) << ours << std::setw(12) << theirs << std::setw(8) << std::setprecision(3)
                  << ours / theirs << std::setprecision(1) << "  " << sentences[i] << '\n';
    }
    const double ours = median(server_run_ms);
    const double theirs = median(text2wave_run_ms);
    std::cout << std::setw(10) << ours << std::setw(12) << theirs << std::setw(8) << std::setprecision(3)
              << ours / theirs << "  all " << sentences.size() << " sentences (goal: ratio at most 0.5)\n";
}

void measure_memory(const std::string& server_program, const fs::path& directory, int connection_count)
{
    test::ServerProcess server(server_program, directory, {});
    std::vector<test::ProtocolClient> connections;
    std::cout << "Resident memory with connections that each selected the voice and spoke one line (kB):\n";
    for (int i = 1; i <= connection_count; ++i) {
        test::ProtocolClient& connection = connections.emplace_back(server.port());
        select_voice(connection);
        connection.request_sound(sentences[1]);
        if (i == 1 || i == connection_count) {
            std::cout << "  after " << std::setw(2) << i << " connection" << (i == 1 ? ": " : "s:")
                      << " server VmRSS " << test::resident_kib(server.pid()) << ", its Festival children "
                      << test::resident_kib(test::child_processes(server.pid())) << " in all\n";
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        std::cerr << "usage: " << argv[0] << " <tts-server> <runtime dir> <runs> [connections]\n";
        return 2;
    }
    try {
        const int runs = std::stoi(argv[3]);
        const int connection_count = argc == 5 ? std::stoi(argv[4]) : default_connections;
        if (runs < 1 || connection_count < 1)
            throw std::invalid_argument("runs and connections must be positive");
        // The server starts inside the runtime folder, so a relative path would miss it.
        const std::string server = fs::absolute(argv[1]).string();
        measure_latency(server, argv[2], runs);
        measure_memory(server, argv[2], connection_count);
    } catch (const std::exception& e) {
        std::cerr << "festival_latency: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
