// Many clients at once against the real server process with the English voice "slt":
// every line is answered, in order, with a valid WAVE file, and what the clients used is
// given back when they have gone. RealFestivalLoad runs Debian's Festival with a few
// clients; FakeFestivalLoad runs many clients, and many requests per connection, with the
// fake Festival in seconds.

#include "server_fixture.h"
#include "spoken_answer.h"
#include "support/process_probe.h"

#include <gtest/gtest.h>

#include <thread>

namespace tts {
namespace {

using namespace std::chrono_literals;

// An answer waits behind the lines of every other client, on a machine that may be busy.
constexpr auto answer_limit = 600s;
// Resident memory may grow this much while each connection makes its requests 51 to 550:
// room for what a thread or an allocator arena first used late in the run touches (a few
// hundred KiB). Spread over those requests it is far less than one request's answer
// (checked below), so a leak of even a small part of each request's buffers goes over it.
constexpr std::size_t memory_growth_limit_kib = 1024;

// One line of a client: an emotion request on every third line.
struct Line {
    std::string emotion;
    std::string text;

    std::string request() const { return emotion.empty() ? text : emotion + "@" + text; }
};

// With `long_lines` (fake Festival only), one line of each client asks the fake for a long
// answer, at a place and of a length that differ between clients: the requests of
// different connections then end out of the order they started in on the workers.
std::vector<Line> client_lines(int client, int count, bool long_lines)
{
    const std::vector<std::string> emotions = {"", "emo-start:neutral;emo-finish:happiness", ""};
    std::vector<Line> lines;
    for (int i = 0; i < count; ++i) {
        const std::string& emotion = emotions[static_cast<std::size_t>(i) % emotions.size()];
        if (long_lines && i == client % count)
            lines.push_back({emotion, "long " + std::to_string(8 + 4 * (client % 8))});
        else
            lines.push_back({emotion, "Client " + std::to_string(client) + " says line " + std::to_string(i) + "."});
    }
    return lines;
}

struct ClientRun {
    std::vector<Line> lines;
    std::vector<std::string> answers;
    // Why the conversation ended early; empty when it did not.
    std::string failure;
};

// The lines go out in packets of one, two, three ... lines; each packet's answers are read
// before the next packet is sent.
void converse(test::ProtocolClient& client, ClientRun& run)
{
    try {
        std::size_t next = 0;
        for (std::size_t packet_size = 1; next < run.lines.size(); ++packet_size) {
            const std::size_t end = std::min(run.lines.size(), next + packet_size);
            std::string packet;
            for (std::size_t i = next; i < end; ++i)
                packet += run.lines[i].request() + "\n";
            client.send(packet);
            for (; next < end; ++next)
                run.answers.push_back(client.read_sound());
        }
    } catch (const std::exception& error) {
        run.failure = error.what();
    }
}

// `clients` clients connect, then all talk at once; returns when every one has gone.
std::vector<ClientRun> run_load(const test::ServerProcess& server, int clients, int lines_per_client,
                                bool long_lines = false)
{
    std::vector<ClientRun> runs;
    std::vector<test::ProtocolClient> connections;
    for (int c = 0; c < clients; ++c) {
        runs.push_back({client_lines(c, lines_per_client, long_lines), {}, {}});
        connections.push_back(server.connect());
        connections.back().set_receive_timeout(answer_limit);
    }
    {
        std::vector<std::jthread> threads;
        for (std::size_t c = 0; c < runs.size(); ++c)
            threads.emplace_back([&client = connections[c], &run = runs[c]] { converse(client, run); });
    }
    return runs;
}

void expect_every_line_spoken(const std::vector<ClientRun>& runs)
{
    for (std::size_t c = 0; c < runs.size(); ++c) {
        SCOPED_TRACE("client " + std::to_string(c));
        const ClientRun& run = runs[c];
        EXPECT_EQ(run.failure, "");
        ASSERT_EQ(run.answers.size(), run.lines.size());
        for (std::size_t i = 0; i < run.lines.size(); ++i)
            test::expect_spoken(run.answers[i], run.lines[i].text, run.lines[i].emotion);
    }
}

class RealFestivalLoad : public test::ServerFixture {
protected:
    RealFestivalLoad() : ServerFixture(test::FestivalKind::real) {}
};

class FakeFestivalLoad : public test::ServerFixture {
protected:
    FakeFestivalLoad() : ServerFixture(test::FestivalKind::fake) {}
};

TEST_F(RealFestivalLoad, SeveralClientsAtOnceGetEveryAnswerInOrder)
{
    expect_every_line_spoken(run_load(server, 8, 5));
    expect_resources_released();
}

// The server runs several requests at once (its default): each connection still gets
// its own answers, in its own order, while other connections' requests end before and
// after them.
TEST_F(FakeFestivalLoad, ManyClientsAtOnceGetEveryAnswerInOrder)
{
    expect_every_line_spoken(run_load(server, 50, 10, true));
    expect_resources_released();
}

// Connections that stay open and keep asking: once warm, the server's memory does not grow
// with the number of requests answered.
TEST_F(FakeFestivalLoad, ResidentMemoryStaysFlatAsConnectionsKeepAsking)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers hold freed memory back; AddressSanitizer's leak check at exit stands in "
                    "for this";
#endif
    constexpr int connections = 2;
    constexpr int warm_up_requests = 50;
    constexpr int measured_requests = 500;
    std::vector<test::ProtocolClient> clients;
    for (int c = 0; c < connections; ++c)
        clients.push_back(server.connect());

    std::size_t answer_bytes = 0;
    const auto ask = [&](std::vector<test::ProtocolClient>& askers, int requests) {
        std::vector<std::jthread> threads;
        std::vector<std::string> failures(askers.size());
        for (std::size_t c = 0; c < askers.size(); ++c) {
            threads.emplace_back([&, c] {
                try {
                    for (int i = 0; i < requests; ++i) {
                        const std::string text = "Request " + std::to_string(i) + ".";
                        const std::string answer = askers[c].request_sound("emo-start:happiness@" + text);
                        if (c == 0)
                            answer_bytes = answer.size();
                    }
                } catch (const std::exception& error) {
                    failures[c] = error.what();
                }
            });
        }
        threads.clear();
        for (const std::string& failure : failures)
            EXPECT_EQ(failure, "");
    };

    // A client's next request can come before the thread that ran its last one is idle
    // again (on a loaded machine the thread may wait for a processor right after handing
    // over the answer), and then the scheduler starts a thread, with an allocator arena
    // of its own. The warm-up asks with twice the connections at once, so that the
    // threads the measured requests may need exist before the measurement.
    {
        std::vector<test::ProtocolClient> warm_up_clients;
        for (int c = 0; c < 2 * connections; ++c)
            warm_up_clients.push_back(server.connect());
        ask(warm_up_clients, warm_up_requests);
    }
    ask(clients, warm_up_requests);
    const std::size_t warm_kib = test::resident_kib(server.pid());
    ask(clients, measured_requests);
    const std::size_t later_kib = test::resident_kib(server.pid());

    const std::size_t requests = connections * measured_requests;
    ASSERT_LT(memory_growth_limit_kib * 1024 / requests, answer_bytes / 8)
        << "the limit must stay below an eighth of an answer per request";
    EXPECT_LE(later_kib, warm_kib + memory_growth_limit_kib)
        << "KiB after " << warm_up_requests << " and after " << warm_up_requests + measured_requests
        << " requests per connection: " << warm_kib << ", " << later_kib;
    clients.clear();
    expect_resources_released();
}

} // namespace
} // namespace tts
