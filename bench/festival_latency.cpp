// Warm request latency of the server against Festival's own warm server, the split of a
// warm request into its steps, and the server's resident memory with many connections.
//
// Latency: the server is started in the runtime folder; one connection selects the voice
// and speaks a first line, so the voice is loaded and the connection's Festival child is
// running. Festival's server ("festival --server") runs on a free port with the same slt
// voice selected at its start, answering loopback clients only; a first sentence warms it
// up. Each run then times, sentence by sentence and back to back so that both see the
// same machine load, the server's answer to the sentence (request sent to the last byte
// of the WAVE file read) and festival_client --ttw sending the sentence to Festival's
// server (with a prolog that selects the voice) and writing the returned WAVE file.
// Prints per-sentence and per-run medians in milliseconds and their ratio.
//
// Split: the steps of a request called one by one in this process, with the runtime
// folder's voice entry and Festival directory: the Festival dialogue (warm child), state
// sequence and parameter generation (the pipeline's steps before the vocoder, called
// separately), the whole rendering, whose remainder is the vocoder, and the conversion to
// 16 kHz with the WAVE encoding. Prints the medians over the runs of each step summed over
// the sentences, and each one's share.
//
// Memory: a second, fresh server; connections are opened one after another, each selects
// the voice and speaks one line and stays open. Prints the server's VmRSS (and the sum of
// its Festival children's) after the first and after the last connection.
//
// usage: festival_latency <tts-server> <runtime dir> <runs> [connections]

#include "audio/wave_file.h"
#include "synthesis/emotion_request.h"
#include "synthesis/pipeline.h"
#include "transcription/festival_pipe.h"
#include "transcription/run_festival.h"
#include "voice/configuration.h"
#include "voice/voice.h"

#include "support/child_process.h"
#include "support/process_probe.h"
#include "support/protocol_client.h"


#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace test = tts::test;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// From two words to a long sentence with several phrases, numbers and a question.
const std::vector<std::string> sentences = {
    "Hello world.",
    "Thank you very much.",
    "The quick brown fox jumps over the lazy dog.",
    "Please call me back when you have a minute to spare.",
    "Is the meeting still planned for Tuesday afternoon?",
    "Our train leaves the station at half past seven in the morning.",
    "Speech synthesis turns written text into sound that people can understand.",
    "In 1999, after a long winter, the old bridge over the river was finally repaired.",
    "When the weather is fine, we like to walk along the coast, stop at a small cafe, and "
    "watch the boats come back into the harbour before sunset.",
    "The committee reviewed twelve proposals, asked the authors of three of them for more "
    "details, and decided that the final choice would be announced at the end of next month, "
    "once every budget had been checked.",
};
const std::string voice_name = "slt";
const std::string festival_voice = "(voice_cmu_us_slt_arctic_hts)";
const std::string festival_server_program = "festival";
const std::string festival_client_program = "festival_client";
constexpr int default_connections = 20;
constexpr auto festival_start_limit = 60s;

double milliseconds_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

template <class Work>
double time_milliseconds(Work&& work)
{
    const auto start = Clock::now();
    work();
    return milliseconds_since(start);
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

// Festival's server on a free port with the slt voice selected, without its log. Festival
// listens on every address of the machine; its access list lets only loopback clients in.
// Ended (SIGTERM) on destruction.
class FestivalServer {
public:
    explicit FestivalServer(const fs::path& directory)
        : port_(test::free_port()),
          process_(festival_server_program,
                   {"--server", "(set! server_port " + std::to_string(port_) + ")", "(set! server_log_file nil)",
                    "(set! server_access_list '(\"127\\\\.0\\\\.0\\\\.1\" \"localhost\"))", festival_voice},
                   directory)
    {
        const auto deadline = Clock::now() + festival_start_limit;
        for (;;) {
            try {
                test::ProtocolClient probe(port_);
                return;
            } catch (const std::runtime_error&) {
                if (!process_.running() || Clock::now() > deadline)
                    throw std::runtime_error("Festival's server did not start");
                std::this_thread::sleep_for(100ms);
            }
        }
    }

    std::uint16_t port() const { return port_; }

private:
    std::uint16_t port_;
    test::RunningProcess process_;
};

void measure_latency(const std::string& server_program, const fs::path& directory, int runs)
{
    test::ServerProcess server(server_program, directory, {});
    test::ProtocolClient connection = server.connect();
    select_voice(connection);
    connection.request_sound(sentences.front());

    const FestivalServer festival(directory);
    const fs::path prolog_file = directory / "bench-prolog.scm";
    const fs::path text_file = directory / "bench-sentence.txt";
    const fs::path wave_file = directory / "bench-sentence.wav";
    std::ofstream(prolog_file, std::ios::trunc) << festival_voice << '\n';
    const auto ask_festival = [&](const std::string& sentence) {
        std::ofstream(text_file, std::ios::trunc) << sentence << '\n';
        run_command(festival_client_program,
                    {"--server", "127.0.0.1", "--port", std::to_string(festival.port()), "--ttw", "--prolog",
                     prolog_file.string(), "--output", wave_file.string(), text_file.string()},
                    directory);
    };
    ask_festival(sentences.front());

    std::vector<std::vector<double>> server_ms(sentences.size());
    std::vector<std::vector<double>> festival_ms(sentences.size());
    std::vector<double> server_run_ms;
    std::vector<double> festival_run_ms;
    for (int run = 0; run < runs; ++run) {
        double server_total = 0;
        double festival_total = 0;
        for (std::size_t i = 0; i < sentences.size(); ++i) {
            server_ms[i].push_back(time_milliseconds([&] { connection.request_sound(sentences[i]); }));
            server_total += server_ms[i].back();
            festival_ms[i].push_back(time_milliseconds([&] { ask_festival(sentences[i]); }));
            festival_total += festival_ms[i].back();
        }
        server_run_ms.push_back(server_total);
        festival_run_ms.push_back(festival_total);
    }
    fs::remove(prolog_file);
    fs::remove(text_file);
    fs::remove(wave_file);

    std::cout << "Warm request latency against Festival's warm server (festival --server, festival_client --ttw),\n"
              << "medians of " << runs << " runs (ms):\n"
              << std::fixed << std::setprecision(1);
    std::cout << std::setw(10) << "server" << std::setw(12) << "Festival" << std::setw(8) << "ratio"
              << "  sentence\n";
    for (std::size_t i = 0; i < sentences.size(); ++i) {
        const double ours = median(server_ms[i]);
        const double theirs = median(festival_ms[i]);
        std::cout << std::setw(10) << ours << std::setw(12) << theirs << std::setw(8) << std::setprecision(3)
                  << ours / theirs << std::setprecision(1) << "  " << sentences[i].substr(0, 60)
                  << (sentences[i].size() > 60 ? "..." : "") << '\n';
    }
    const double ours = median(server_run_ms);
    const double theirs = median(festival_run_ms);
    std::cout << std::setw(10) << ours << std::setw(12) << theirs << std::setw(8) << std::setprecision(3)
              << ours / theirs << "  all " << sentences.size() << " sentences (goal: ratio at most 0.5)\n";
}

void measure_split(const fs::path& directory, int runs)
{
    // The emotion entries read their random bits files from the current directory, as the
    // server does.
    const fs::path previous = fs::current_path();
    fs::current_path(directory);
    const tts::ConfigTree configuration = tts::read_configuration(directory / "config.cf");
    const tts::ConfigTree voice = tts::select_voice_node(configuration, voice_name, "").value();
    const std::string festival_dir = (directory / "festival").string();
    const std::string script = tts::read_text(voice, "festival.script", "");

    const tts::Voice loaded(directory, voice);
    tts::EmotionCursors cursors;
    const tts::ProfileChooser choose = [&](std::size_t states) {
        return tts::select_emotion_profile(loaded.emotions(), cursors, "", states);
    };
    tts::FestivalPipe festival;
    tts::run_festival(festival, script, sentences.front(), festival_dir);

    enum Step { dialogue, parameters, vocoder, encoding, step_count };
    std::vector<std::vector<double>> totals(step_count);
    for (int run = 0; run < runs; ++run) {
        std::vector<double> sums(step_count, 0.0);
        for (const std::string& sentence : sentences) {
            std::string labels;
            sums[dialogue] +=
                time_milliseconds([&] { labels = tts::run_festival(festival, script, sentence, festival_dir); });
            tts::UtteranceEngine utterance(loaded.engine());
            sums[parameters] += time_milliseconds([&] {
                tts::prepare_states(utterance, labels, choose, {});
                tts::generate_parameters(utterance);
            });
            std::vector<std::int16_t> samples;
            sums[vocoder] += time_milliseconds([&] { samples = tts::generate_waveform(utterance); });
            sums[encoding] += time_milliseconds(
                [&] { tts::encode_wave_file(std::move(samples), loaded.sampling_rate(), sentence, ""); });
        }
        for (int step = 0; step < step_count; ++step)
            totals[step].push_back(sums[step]);
    }
    fs::current_path(previous);

    const double dialogue_ms = median(totals[dialogue]);
    const double parameters_ms = median(totals[parameters]);
    const double vocoder_ms = median(totals[vocoder]);
    const double encoding_ms = median(totals[encoding]);
    const double sum = dialogue_ms + parameters_ms + vocoder_ms + encoding_ms;
    const auto row = [sum](const char* name, double ms) {
        std::cout << "  " << std::left << std::setw(52) << name << std::right << std::setw(9) << ms
                  << " ms" << std::setw(7) << 100.0 * ms / sum << " %\n";
    };
    std::cout << std::fixed << std::setprecision(1)
              << "Split of a warm request, each step called on its own, all " << sentences.size()
              << " sentences, medians of " << runs << " runs:\n";
    row("Festival dialogue (warm child)", dialogue_ms);
    row("state sequence and parameter generation", parameters_ms);
    row("vocoder", vocoder_ms);
    row("resampling to 16 kHz and WAVE encoding", encoding_ms);
    row("sum", sum);
}

void measure_memory(const std::string& server_program, const fs::path& directory, int connection_count)
{
    test::ServerProcess server(server_program, directory, {});
    std::vector<test::ProtocolClient> connections;
    std::cout << "Resident memory with connections that each selected the voice and spoke one line (kB):\n";
    for (int i = 1; i <= connection_count; ++i) {
        test::ProtocolClient& connection = connections.emplace_back(server.port());
        select_voice(connection);
        connection.request_sound(sentences[2]);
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
        const fs::path directory = fs::absolute(argv[2]);
        measure_latency(server, directory, runs);
        measure_split(directory, runs);
        measure_memory(server, directory, connection_count);
    } catch (const std::exception& e) {
        std::cerr << "festival_latency: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
