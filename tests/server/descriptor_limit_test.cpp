// Clients beyond what the server lets in, with the real server process and the fake
// Festival. Under a descriptor limit of 64 (soft and hard, so that raising the soft limit
// at start gains nothing) and more clients than the limit lets in at once: while the extra
// clients wait in the listen backlog the server uses next to no processor time; once the
// answered clients close, every waiting one is answered with its own sound, so no answer
// is an error line. The same holds for the HTTP listener, which accepts until the system
// has no descriptor left, and for the connection cap "-c".

#include "support/runtime_folder.h"
#include "spoken_answer.h"
#include "support/process_probe.h"
#include "support/protocol_client.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <optional>
#include <thread>

namespace tts {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int descriptor_limit = 64;
// More than fit under the limit with or without the connection cap.
constexpr int client_count = 60;
// Answers have stopped coming when none came for this long.
constexpr auto quiet_time = 2s;
// While clients wait, the server may use this much processor time over `idle_watch`.
constexpr auto idle_watch = 2s;
constexpr std::chrono::duration<double> idle_processor_limit = 300ms;
// Time for every waiting client to be answered once the earlier ones have closed.
constexpr auto drain_limit = 60s;

struct Client {
    std::optional<test::ProtocolClient> connection;
    std::string text;
    // The first line of the answer, empty while none has come.
    std::string answer_line;
    std::string sound;
};

// A script that starts the server under the descriptor limit: "ulimit -n" without -H or
// -S sets the hard limit as well as the soft one.
fs::path write_limited_server(const fs::path& directory)
{
    const fs::path script = directory / "limited-server";
    test::write_file(script, "#!/bin/sh\nulimit -n " + std::to_string(descriptor_limit) + "\nexec '" +
                                 std::string(TTS_SERVER_PATH) + "' \"$@\"\n");
    fs::permissions(script, fs::perms::owner_all, fs::perm_options::add);
    return script;
}

// Reads one answer of every client the server has begun to answer, until none has
// begun for `quiet_time`.
void read_answers(std::vector<Client>& clients)
{
    for (;;) {
        std::vector<pollfd> waiting;
        std::vector<Client*> owners;
        for (Client& client : clients) {
            if (client.connection && client.answer_line.empty()) {
                waiting.push_back({client.connection->fd(), POLLIN, 0});
                owners.push_back(&client);
            }
        }
        if (waiting.empty() ||
            ::poll(waiting.data(), waiting.size(), static_cast<int>(std::chrono::milliseconds(quiet_time).count())) <= 0)
            return;
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            if (waiting[i].revents == 0)
                continue;
            Client& client = *owners[i];
            try {
                client.answer_line = client.connection->read_line();
                if (client.answer_line.starts_with("ok "))
                    client.sound = client.connection->read_bytes(std::stoul(client.answer_line.substr(3)));
            } catch (const std::exception& error) {
                client.answer_line = std::string("no answer: ") + error.what();
            }
        }
    }
}

// Closes the connections of the clients that have their answer.
void close_answered(std::vector<Client>& clients)
{
    for (Client& client : clients) {
        if (!client.answer_line.empty())
            client.connection.reset();
    }
}

std::size_t answered_count(const std::vector<Client>& clients)
{
    return static_cast<std::size_t>(
        std::count_if(clients.begin(), clients.end(), [](const Client& client) { return !client.answer_line.empty(); }));
}

struct LimitCase {
    const char* name;
    std::vector<std::string> arguments;
};

void PrintTo(const LimitCase& limit_case, std::ostream* out) { *out << limit_case.name; }

class DescriptorLimit : public testing::TestWithParam<LimitCase> {
protected:
    test::RuntimeFolder runtime{test::FestivalKind::fake};
};

TEST_P(DescriptorLimit, WaitingClientsCostNoProcessorTimeAndAreAnsweredOnceOthersClose)
{
    test::ServerProcess server(write_limited_server(runtime.path()).string(), runtime.path(), GetParam().arguments);
    std::vector<Client> clients(client_count);
    for (int i = 0; i < client_count; ++i) {
        Client& client = clients[static_cast<std::size_t>(i)];
        client.text = "Client " + std::to_string(i) + " speaks.";
        client.connection.emplace(server.port());
        client.connection->send(client.text + "\n");
    }

    read_answers(clients);
    const std::size_t first_answered = answered_count(clients);
    ASSERT_GT(first_answered, 0u);
    ASSERT_LT(first_answered, clients.size()) << "every client fit under the limit: the test shows nothing";

    const std::chrono::duration<double> processor_before = test::processor_time(server.pid());
    std::this_thread::sleep_for(idle_watch);
    const std::chrono::duration<double> processor_used = test::processor_time(server.pid()) - processor_before;
    EXPECT_LT(processor_used.count(), idle_processor_limit.count())
        << "seconds of processor time while " << clients.size() - first_answered << " clients waited";
    EXPECT_EQ(answered_count(clients), first_answered);

    const auto deadline = std::chrono::steady_clock::now() + drain_limit;
    while (answered_count(clients) < clients.size() && std::chrono::steady_clock::now() < deadline) {
        close_answered(clients);
        read_answers(clients);
    }

    for (const Client& client : clients) {
        SCOPED_TRACE(client.text);
        ASSERT_TRUE(client.answer_line.starts_with("ok ")) << "answer: '" << client.answer_line << "'";
        test::expect_spoken(client.sound, client.text);
    }
    EXPECT_TRUE(server.running());
}

INSTANTIATE_TEST_SUITE_P(
    Server, DescriptorLimit,
    // A cap asked above what the descriptors leave room for must not let sockets take the
    // descriptors that requests need (configuration, voice files, Festival pipes).
    testing::Values(LimitCase{"DefaultConnectionCap", {}}, LimitCase{"CapAskedAboveTheDescriptors", {"-c", "1000"}}),
    [](const testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

// Connections that wait for nothing but the server's time: an HTTP connection over the
// cap is answered 503 and then read until the client closes, so each holds a descriptor.
TEST(DescriptorLimitHttp, AcceptingPausesWhileNoDescriptorIsLeftAndResumesAfterwards)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an instrumented server spends its few descriptors and its time differently; the normal "
                    "build runs this test";
#endif
    test::RuntimeFolder runtime{test::FestivalKind::fake};
    const std::uint16_t http_port = test::free_port();
    test::ServerProcess server(write_limited_server(runtime.path()).string(), runtime.path(),
                               {"-w", std::to_string(http_port)});
    std::vector<UniqueFd> held;
    const auto opened_until = std::chrono::steady_clock::now() + drain_limit;
    while (held.empty() && std::chrono::steady_clock::now() < opened_until)
        if (UniqueFd connection = test::try_connect(http_port))
            held.push_back(std::move(connection));
    ASSERT_FALSE(held.empty()) << "the HTTP listener did not open";
    // The kernel completes these in the listen backlog; the server runs out of
    // descriptors accepting them.
    while (held.size() < static_cast<std::size_t>(client_count))
        held.push_back(test::try_connect(http_port));
    std::this_thread::sleep_for(quiet_time);

    // Run queue time counts too: on a busy machine a spinning server gets little processor
    // time but is always waiting for more.
    const std::chrono::duration<double> runnable_before = test::runnable_time(server.pid());
    std::this_thread::sleep_for(idle_watch);
    const std::chrono::duration<double> runnable = test::runnable_time(server.pid()) - runnable_before;
    EXPECT_LT(runnable.count(), idle_processor_limit.count())
        << "seconds running or ready to run while " << held.size() << " HTTP connections waited";

    held.clear();
    test::ProtocolClient client = server.connect();
    client.set_receive_timeout(std::chrono::duration_cast<std::chrono::seconds>(drain_limit));
    client.send("After the crowd.\n");
    test::expect_spoken(client.read_sound(), "After the crowd.");
    EXPECT_TRUE(server.running());
}

// "-c 2": a third connection waits in the listen backlog, unanswered, until one of the
// first two closes; then it is answered.
TEST(ConnectionCap, TheConnectionOverTheCapIsAnsweredOnceAnotherCloses)
{
    test::RuntimeFolder runtime{test::FestivalKind::fake};
    test::ServerProcess server(runtime.path(), {"-c", "2"});
    std::optional<test::ProtocolClient> first = server.connect();
    test::ProtocolClient second = server.connect();
    EXPECT_EQ(first->request_line("voice-list"), "ok slt\n");
    EXPECT_EQ(second.request_line("voice-list"), "ok slt\n");

    test::ProtocolClient third = server.connect();
    third.send("voice-list\n");
    pollfd waiting{third.fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&waiting, 1, static_cast<int>(std::chrono::milliseconds(quiet_time).count())), 0)
        << "the third connection was answered while two were open";
    EXPECT_EQ(second.request_line("get-voice"), "ok \n") << "the connections in are still served";

    first.reset();
    third.set_receive_timeout(std::chrono::duration_cast<std::chrono::seconds>(drain_limit));
    EXPECT_EQ(third.read_line(), "ok slt\n");
}

} // namespace
} // namespace tts
