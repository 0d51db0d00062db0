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

#include "platform/unique_fd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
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

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

std::uint16_t free_port()
{
    tts::UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no free port");
    return ntohs(address.sin_port);
}

// Starts `arguments` in `directory`; returns its process id.
pid_t spawn(std::vector<std::string> arguments, const fs::path& directory)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    pid_t child = 0;
    const int result = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0)
        throw std::runtime_error("cannot start " + arguments[0]);
    return child;
}

void run_command(std::vector<std::string> arguments, const fs::path& directory)
{
    const std::string program = arguments[0];
    const pid_t child = spawn(std::move(arguments), directory);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(program + " failed");
}

// A blocking connection to the server.
class Connection {
public:
    explicit Connection(std::uint16_t port) : socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        const sockaddr_in address = loopback(port);
        if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect to port " + std::to_string(port));
    }

    // Sends `line` and reads one answer line (without its line feed).
    std::string command(const std::string& line)
    {
        send(line);
        return read_line();
    }

    // Sends a text line and returns the size of the WAVE file of its "ok N" answer.
    std::size_t speak(const std::string& line)
    {
        send(line);
        const std::string answer = read_line();
        std::size_t size = 0;
        const char* end = answer.data() + answer.size();
        if (!answer.starts_with("ok ") || std::from_chars(answer.data() + 3, end, size).ptr != end)
            throw std::runtime_error("the server answered '" + answer + "' to '" + line + "'");
        fill(size);
        buffered.erase(0, size);
        return size;
    }

private:
    void send(const std::string& line)
    {
        const std::string bytes = line + "\n";
        std::string_view rest = bytes;
        while (!rest.empty()) {
            const ssize_t sent = ::send(socket.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
            if (sent <= 0)
                throw std::runtime_error("send failed");
            rest.remove_prefix(static_cast<std::size_t>(sent));
        }
    }

    void receive()
    {
        char chunk[65536];
        const ssize_t got = ::recv(socket.get(), chunk, sizeof chunk, 0);
        if (got <= 0)
            throw std::runtime_error("the server closed the connection");
        buffered.append(chunk, static_cast<std::size_t>(got));
    }

    void fill(std::size_t count)
    {
        while (buffered.size() < count)
            receive();
    }

    std::string read_line()
    {
        std::size_t end;
        while ((end = buffered.find('\n')) == std::string::npos)
            receive();
        std::string line = buffered.substr(0, end);
        buffered.erase(0, end + 1);
        return line;
    }

    tts::UniqueFd socket;
    std::string buffered;
};

// The server on a free loopback port in `directory`; killed and reaped on destruction.
class Server {
public:
    Server(const std::string& program, const fs::path& directory)
        : port_(free_port()),
          pid_(spawn({program, "-a", "127.0.0.1", "-p", std::to_string(port_)}, directory))
    {
        for (int attempt = 0; attempt < 500; ++attempt) {
            try {
                Connection probe(port_);
                return;
            } catch (const std::runtime_error&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        stop();
        throw std::runtime_error("the server does not accept connections");
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    ~Server() { stop(); }

    std::uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }

private:
    void stop()
    {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

    std::uint16_t port_;
    pid_t pid_;
};

// VmRSS of a process in kB, from /proc/<pid>/status.
long resident_kb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    }
    return 0;
}

// The summed VmRSS of the processes whose parent is `parent`.
long children_resident_kb(pid_t parent)
{
    long total = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat_file(entry.path() / "stat");
        const std::string stat{std::istreambuf_iterator<char>(stat_file), std::istreambuf_iterator<char>()};
        const std::size_t command_end = stat.rfind(')');
        if (command_end == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(command_end + 1));
        char state = 0;
        pid_t ppid = 0;
        if (rest >> state >> ppid && ppid == parent)
            total += resident_kb(std::stoi(name));
    }
    return total;
}

void measure_latency(const std::string& server_program, const fs::path& directory, int runs)
{
    Server server(server_program, directory);
    Connection connection(server.port());
    if (connection.command("set-voice " + voice_name) != "ok")
        throw std::runtime_error("cannot select the voice " + voice_name);
    connection.speak(sentences.front());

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
            connection.speak(sentences[i]);
            server_ms[i].push_back(milliseconds_since(start));
            server_total += server_ms[i].back();

            std::ofstream(text_file, std::ios::trunc) << sentences[i] << '\n';
            start = Clock::now();
            run_command({"text2wave", "-eval", text2wave_voice, "-o", wave_file.string(), text_file.string()},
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
    Server server(server_program, directory);
    std::vector<Connection> connections;
    std::cout << "Resident memory with connections that each selected the voice and spoke one line (kB):\n";
    for (int i = 1; i <= connection_count; ++i) {
        Connection& connection = connections.emplace_back(server.port());
        if (connection.command("set-voice " + voice_name) != "ok")
            throw std::runtime_error("cannot select the voice " + voice_name);
        connection.speak(sentences[1]);
        if (i == 1 || i == connection_count) {
            std::cout << "  after " << std::setw(2) << i << " connection" << (i == 1 ? ": " : "s:")
                      << " server VmRSS " << resident_kb(server.pid()) << ", its Festival children "
                      << children_resident_kb(server.pid()) << " in all\n";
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
