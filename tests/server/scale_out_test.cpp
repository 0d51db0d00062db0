// Two real servers behind a real HAProxy on loopback, HAProxy configured as
// docs/scale-out.md says: many clients at once are all answered correctly and spread over
// both servers; when one server is stopped (SIGTERM) while clients are busy, new
// connections go to the other one, and no answer is wrong or cut short (a connection that
// was on the stopped server may be closed); a server that starts gets no client before it
// is ready, however long its port has been open. The servers run the fake Festival, so
// that a few hundred requests take seconds and the stop falls among requests in flight.
//
// Each server's config.cf holds, beside "slt", a second voice named after the server, so
// the "voice-list" answer at the start of every connection tells which server took it.

#include "support/runtime_folder.h"
#include "support/test_data.h"

#include "../audio/wave_file_reader.h"
#include "platform/unique_fd.h"
#include "support/child_process.h"
#include "support/process_probe.h"
#include "support/protocol_client.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tts {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string haproxy_program = TTS_HAPROXY;
const fs::path scale_out_document = fs::path(TTS_SOURCE_DIR) / "docs" / "scale-out.md";
const std::string backend = "tts_servers";
const std::array<std::string, 2> server_names = {"tts1", "tts2"};

constexpr int client_count = 20;
constexpr int lines_per_connection = 5;
// Answers that have arrived in the second run before one server is stopped.
constexpr int answers_before_stop = 60;
constexpr auto start_limit = 20s;
constexpr auto stop_limit = 30s;
constexpr auto answers_limit = 120s;
constexpr auto check_limit = 20s;
// A client gives up after this many connections in the second run.
constexpr int connection_limit = 10000;

using test::lines_of;

// Where a server of the test listens: the line protocol, and HTTP, where HAProxy checks it.
struct ServerPorts {
    std::uint16_t line;
    std::uint16_t http;
};

// The HAProxy configuration of docs/scale-out.md (its one "haproxy" code block) with the
// listening address and the servers of this test (each checked on its own HTTP port);
// fails the test when the document no longer holds the lines it replaces. The health
// check keeps its documented interval, so that for a few seconds after the stop HAProxy
// still takes the stopped server for up and the documented retries must carry new
// connections to the other one.
std::string documented_configuration(std::uint16_t port, const std::vector<ServerPorts>& server_ports)
{
    const std::string document = test::read_file(scale_out_document);
    const std::string opening = "```haproxy\n";
    const std::size_t begin = document.find(opening);
    const std::size_t end = document.find("\n```", begin);
    EXPECT_NE(begin, std::string::npos) << "no haproxy block in " << scale_out_document;
    if (begin == std::string::npos || end == std::string::npos)
        return {};

    std::string configuration;
    int binds = 0;
    int servers = 0;
    for (std::string line : lines_of(document.substr(begin + opening.size(), end - begin - opening.size()))) {
        const std::string indent = line.substr(0, line.find_first_not_of(' '));
        const std::string setting = line.substr(indent.size());
        if (setting.starts_with("bind ")) {
            ++binds;
            line = indent + "bind 127.0.0.1:" + std::to_string(port);
        } else if (setting.starts_with("server ")) {
            if (servers++ > 0)
                continue;
            line.clear();
            for (std::size_t i = 0; i < server_ports.size(); ++i)
                line += indent + "server " + server_names[i] + " 127.0.0.1:" + std::to_string(server_ports[i].line) +
                        " port " + std::to_string(server_ports[i].http) + "\n";
            line.pop_back();
        }
        configuration += line + "\n";
    }
    EXPECT_EQ(binds, 1) << "bind lines in the documented configuration";
    EXPECT_GE(servers, 2) << "server lines in the documented configuration";
    return configuration;
}

// A server whose configuration has "slt" and a voice named `name`, on free ports chosen
// at its construction; started at once, or when the test says.
class NamedServer {
public:
    enum class Start { now, later };

    explicit NamedServer(const std::string& name, Start when = Start::now)
        : runtime(test::FestivalKind::fake), ports_{test::free_port(), test::free_port()}
    {
        runtime.write_config(test::fake_festival_config(test::slt_voice_file) + "voice\n{\n    name " + name +
                             "\n    data { path \"" + test::slt_voice_file.string() + "\" }\n}\n");
        if (when == Start::now)
            start();
    }

    void start()
    {
        process.emplace(TTS_SERVER_PATH,
                        std::vector<std::string>{"-a", "127.0.0.1", "-p", std::to_string(ports_.line), "-w",
                                                 std::to_string(ports_.http)},
                        runtime.path());
        const bool accepting = test::eventually(
            [&] { return test::try_connect(ports_.line) && test::try_connect(ports_.http); }, start_limit);
        if (!accepting)
            throw std::runtime_error("the server does not accept connections");
    }

    // Ends the server with SIGTERM; its exit status (-1 when it had to be killed).
    int terminate(std::chrono::milliseconds limit) { return process->terminate(limit); }

    const ServerPorts& ports() const { return ports_; }
    // While this file is there, the server's fake Festival analyses nothing, the warm-up
    // analysis of its first process among them.
    std::filesystem::path hold_file() const { return runtime.festival_dir() / "hold"; }

private:
    test::RuntimeFolder runtime;
    ServerPorts ports_;
    std::optional<test::RunningProcess> process;
};

// HAProxy in the foreground with the documented configuration and an administration
// socket in its own folder.
class Balancer {
public:
    explicit Balancer(const std::vector<ServerPorts>& server_ports) : port_(test::free_port())
    {
        const std::string configuration = "global\n    stats socket " + socket_path().string() +
                                          " level admin\n"
                                          "defaults\n    timeout connect 5s\n    timeout client 1m\n"
                                          "    timeout server 1m\n\n" +
                                          documented_configuration(port_, server_ports);
        test::write_file(configuration_path(), configuration);
        const test::ProcessResult check =
            test::run_process(haproxy_program, {"-c", "-f", configuration_path().string()}, directory.path());
        if (check.exit_status != 0)
            throw std::runtime_error("HAProxy refuses the configuration:\n" + configuration + check.standard_error);
        process.emplace(haproxy_program, std::vector<std::string>{"-db", "-f", configuration_path().string()},
                        directory.path());
        // HAProxy may accept on its port a moment before its administration socket exists
        // (each listener is bound in turn): it is listening once both answer.
        const bool listening = test::eventually(
            [&] {
                try {
                    test::ProtocolClient probe(port_);
                    administration("show info\n");
                    return true;
                } catch (const std::runtime_error&) {
                    return false;
                }
            },
            start_limit);
        if (!listening)
            throw std::runtime_error("HAProxy does not accept connections");
    }

    std::uint16_t port() const { return port_; }

    // The state HAProxy gives each server of the backend ("UP", "DOWN", ...) and the result
    // of its last health check ("L7OK" when the answer matched), from "show stat".
    std::map<std::string, std::pair<std::string, std::string>> server_states() const
    {
        const std::vector<std::string> rows = lines_of(administration("show stat\n"));
        std::map<std::string, std::pair<std::string, std::string>> states;
        if (rows.empty())
            return states;
        const std::vector<std::string> header = fields(rows.front().substr(2));
        const auto column = [&](const std::string& name) {
            return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
        };
        const std::size_t status = column("status");
        const std::size_t check = column("check_status");
        for (const std::string& row : rows) {
            const std::vector<std::string> values = fields(row);
            if (values.size() > std::max(status, check) && values[0] == backend &&
                std::find(server_names.begin(), server_names.end(), values[1]) != server_names.end())
                states[values[1]] = {values[status], values[check]};
        }
        return states;
    }

private:
    fs::path configuration_path() const { return directory.path() / "haproxy.cfg"; }
    fs::path socket_path() const { return directory.path() / "admin.sock"; }

    static std::vector<std::string> fields(const std::string& row)
    {
        std::vector<std::string> values;
        std::istringstream stream(row);
        for (std::string value; std::getline(stream, value, ',');)
            values.push_back(value);
        return values;
    }

    // HAProxy's answer to one command on its administration socket.
    std::string administration(const std::string& command) const
    {
        UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket_path().c_str(), sizeof address.sun_path - 1);
        if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot reach HAProxy's administration socket");
        if (::write(socket.get(), command.data(), command.size()) != static_cast<ssize_t>(command.size()))
            throw std::runtime_error("cannot send to HAProxy's administration socket");
        std::string answer;
        char chunk[4096];
        ssize_t got;
        while ((got = ::read(socket.get(), chunk, sizeof chunk)) > 0)
            answer.append(chunk, static_cast<std::size_t>(got));
        return answer;
    }

    test::TempDir directory;
    std::uint16_t port_;
    std::optional<test::RunningProcess> process;
};

// One connection through the balancer: "voice-list", then a few text lines, each answer
// read before the next line goes out.
struct Conversation {
    // The voice named after the server that answered "voice-list"; empty when none did.
    std::string server;
    // Opened after the stopped server had ended.
    bool after_stop = false;
    int answered = 0;
    // Answers that are complete WAVE files but not the sound of their line.
    std::vector<std::string> wrong;
    // Why the connection ended early; empty when it did not.
    std::string failure;
};

Conversation converse(std::uint16_t port, const std::string& speaker, std::atomic<int>& answers)
{
    Conversation conversation;
    try {
        test::ProtocolClient client(port);
        const std::string voices = client.request_line("voice-list");
        if (voices.starts_with("ok slt;") && voices.ends_with("\n"))
            conversation.server = voices.substr(7, voices.size() - 8);
        else
            conversation.wrong.push_back("voice-list: " + voices);
        for (int line = 0; line < lines_per_connection; ++line) {
            const std::string text = speaker + " says line " + std::to_string(line) + ".";
            const test::DecodedWave wave = test::decode_wave(client.request_sound(text));
            if (wave.title != text || wave.info.frames <= 0)
                conversation.wrong.push_back(text + " answered as '" + wave.title + "'");
            ++conversation.answered;
            ++answers;
        }
    } catch (const std::exception& error) {
        conversation.failure = error.what();
    }
    return conversation;
}

std::string describe(const Conversation& conversation)
{
    return "server '" + conversation.server + "', " + std::to_string(conversation.answered) + " answered" +
           (conversation.failure.empty() ? "" : ", ended: " + conversation.failure);
}

class ScaleOut : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(haproxy_program.empty()) << "haproxy is not installed (scripts/install-deps.sh installs it)";
        balancer.emplace(std::vector<ServerPorts>{first.ports(), second.ports()});
        // Both servers pass the documented health check before any client comes.
        const bool both_up = test::eventually(
            [&] {
                const auto states = balancer->server_states();
                return states.size() == server_names.size() &&
                       std::all_of(states.begin(), states.end(), [](const auto& state) {
                           return state.second == std::pair<std::string, std::string>("UP", "L7OK");
                       });
            },
            check_limit);
        ASSERT_TRUE(both_up) << "HAProxy does not see both servers pass the health check";
    }

    NamedServer first{server_names[0]};
    NamedServer second{server_names[1]};
    std::optional<Balancer> balancer;
};

TEST_F(ScaleOut, ClientsAreAnsweredCorrectlyAndSpreadOverBothServers)
{
    std::atomic<int> answers{0};
    std::vector<Conversation> conversations(client_count);
    std::vector<std::thread> clients;
    for (int client = 0; client < client_count; ++client) {
        clients.emplace_back([&, client] {
            conversations[static_cast<std::size_t>(client)] =
                converse(balancer->port(), "Client " + std::to_string(client), answers);
        });
    }
    for (std::thread& client : clients)
        client.join();

    std::map<std::string, int> per_server;
    for (const Conversation& conversation : conversations) {
        SCOPED_TRACE(describe(conversation));
        EXPECT_EQ(conversation.failure, "");
        EXPECT_EQ(conversation.answered, lines_per_connection);
        EXPECT_EQ(conversation.wrong, std::vector<std::string>{});
        ++per_server[conversation.server];
    }
    EXPECT_EQ(answers, client_count * lines_per_connection);
    for (const std::string& name : server_names)
        EXPECT_GT(per_server[name], 0) << name << " took no connection";
}

TEST_F(ScaleOut, StoppingOneServerMidRunSendsNewConnectionsToTheOther)
{
    // Every client keeps opening connections until it has had one that began after the
    // first server had ended.
    std::atomic<int> answers{0};
    std::atomic<bool> stopped{false};
    std::vector<std::vector<Conversation>> conversations(client_count);
    std::vector<std::thread> clients;
    for (int client = 0; client < client_count; ++client) {
        clients.emplace_back([&, client] {
            std::vector<Conversation>& mine = conversations[static_cast<std::size_t>(client)];
            for (int round = 0; round < connection_limit; ++round) {
                const bool after_stop = stopped;
                mine.push_back(converse(balancer->port(),
                                        "Client " + std::to_string(client) + " round " + std::to_string(round),
                                        answers));
                mine.back().after_stop = after_stop;
                if (after_stop)
                    break;
            }
        });
    }

    const bool busy = test::eventually([&] { return answers >= answers_before_stop; }, answers_limit);
    const int stop_status = first.terminate(stop_limit);
    stopped = true;
    for (std::thread& client : clients)
        client.join();
    ASSERT_TRUE(busy) << answers << " answers before the stop";
    EXPECT_EQ(stop_status, 0) << "the stopped server did not end cleanly on SIGTERM";

    int on_stopped_server = 0;
    int after_stop = 0;
    for (const std::vector<Conversation>& mine : conversations) {
        ASSERT_TRUE(!mine.empty() && mine.back().after_stop) << "a client never connected after the stop";
        for (const Conversation& conversation : mine) {
            SCOPED_TRACE(describe(conversation));
            EXPECT_EQ(conversation.wrong, std::vector<std::string>{});
            if (conversation.server == server_names[0])
                ++on_stopped_server;
            if (conversation.after_stop) {
                ++after_stop;
                EXPECT_EQ(conversation.server, server_names[1]);
            }
            // Only a connection that may have been on the stopped server may end early.
            if (conversation.after_stop || conversation.server == server_names[1]) {
                EXPECT_EQ(conversation.failure, "");
                EXPECT_EQ(conversation.answered, lines_per_connection);
            }
        }
    }
    EXPECT_GT(on_stopped_server, 0) << "the stopped server took no connection before it stopped";
    EXPECT_EQ(after_stop, client_count);

    // The health check takes the stopped server out of the rotation.
    EXPECT_TRUE(test::eventually(
        [&] {
            const auto states = balancer->server_states();
            return states.contains(server_names[0]) && states.at(server_names[0]).first == "DOWN" &&
                   states.contains(server_names[1]) && states.at(server_names[1]).first == "UP";
        },
        check_limit));
}

// The second half of a rolling restart: a server that starts while HAProxy runs gets no
// client while its port is open and it is not ready yet, and joins the rotation once it is.
TEST(ScaleOutRestart, AStartingServerGetsNoClientBeforeItIsReady)
{
    ASSERT_FALSE(haproxy_program.empty()) << "haproxy is not installed (scripts/install-deps.sh installs it)";
    NamedServer first(server_names[0]);
    NamedServer second(server_names[1], NamedServer::Start::later);
    const Balancer balancer({first.ports(), second.ports()});
    const auto state_of = [&](const std::string& name) {
        const auto states = balancer.server_states();
        return states.contains(name) ? states.at(name) : std::pair<std::string, std::string>();
    };
    // The first server's port opens before it is ready (slower still under the sanitizers),
    // so HAProxy may first take it for down: clients come once it has passed its checks.
    ASSERT_TRUE(test::eventually(
        [&] { return state_of(server_names[0]) == std::pair<std::string, std::string>("UP", "L7OK"); }, check_limit))
        << "the running server does not pass the health check";
    ASSERT_TRUE(test::eventually([&] { return state_of(server_names[1]).first == "DOWN"; }, check_limit))
        << "the server that is not running is taken for up";

    test::write_file(second.hold_file(), "");
    second.start();
    // Its readiness check fails with 503 while the port is open.
    ASSERT_TRUE(test::eventually([&] { return state_of(server_names[1]).second == "L7STS"; }, check_limit))
        << state_of(server_names[1]).second;
    // Longer than the checks that would bring it up (rise 2, every 2 s): it stays down, and
    // every client lands on the first server.
    std::atomic<int> answers{0};
    const auto until = std::chrono::steady_clock::now() + 5s;
    int conversations = 0;
    while (std::chrono::steady_clock::now() < until) {
        const Conversation conversation = converse(balancer.port(), "Client " + std::to_string(conversations), answers);
        SCOPED_TRACE(describe(conversation));
        EXPECT_EQ(conversation.server, server_names[0]);
        EXPECT_EQ(conversation.failure, "");
        ++conversations;
    }
    EXPECT_GT(conversations, 0);
    EXPECT_EQ(state_of(server_names[1]).first, "DOWN");

    // Warm now, it joins.
    std::filesystem::remove(second.hold_file());
    EXPECT_TRUE(test::eventually(
        [&] { return state_of(server_names[1]) == std::pair<std::string, std::string>("UP", "L7OK"); }, check_limit));
}

} // namespace
} // namespace tts
