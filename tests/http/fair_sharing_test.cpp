// How the real server (Debian's Festival, the demo voice) shares its workers: clients
// that leave cost nothing further and a short request is answered among long ones.

#include "http_client.h"
#include "support/runtime_folder.h"
#include "support/process_probe.h"

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tts {
namespace {

namespace http = boost::beast::http;
using nlohmann::json;
using namespace std::chrono_literals;

std::string long_text()
{
    const std::string sentences =
        "The first sentence is short. The second one follows it closely. A third sentence comes next. "
        "Then there is a fourth. The fifth sentence ends the text. ";
    std::string text;
    while (text.size() < 3000)
        text += sentences;
    return text;
}

std::string raw_request(const std::string& body)
{
    return "POST /api/speech HTTP/1.1\r\nHost: test\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

json status(test::HttpClient& client)
{
    const test::HttpAnswer answer = client.get("/api/status");
    EXPECT_EQ(answer.result(), http::status::ok);
    return json::parse(answer.body());
}

// Polls /api/status until nothing runs, waits or is parked, and no Festival process is
// busy; the status last seen.
json wait_until_idle(test::HttpClient& client, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    json seen;
    for (;;) {
        seen = status(client);
        const json& requests = seen["requests"];
        // The status request itself is answered on the I/O thread.
        if (requests["in_progress"] == 0 && requests["waiting"] == 0 && requests["parked"] == 0 &&
            seen["festival"]["running"] == 0)
            return seen;
        if (std::chrono::steady_clock::now() > deadline)
            return seen;
        std::this_thread::sleep_for(50ms);
    }
}

class FairSharing : public test::RealFestivalSuite {};

TEST_F(FairSharing, AbandonedStreamsAreDroppedAndTheServerIsIdleSoonAfter)
{
    test::HttpServerProcess server(runtime->path(), {"-j", "4"});
    const std::string body = json{{"text", long_text()}, {"stream", true}}.dump();
    constexpr int clients = 4;
    std::vector<std::unique_ptr<test::HttpClient>> streams;
    for (int k = 0; k < clients; ++k) {
        streams.push_back(std::make_unique<test::HttpClient>(server.http_port()));
        boost::asio::write(streams.back()->socket(), boost::asio::buffer(raw_request(body)));
    }
    // Each client leaves after the first bytes of its answer, minutes of speech before its end.
    for (const auto& stream : streams) {
        std::array<char, 64> first{};
        stream->socket().read_some(boost::asio::buffer(first));
        stream->socket().close();
    }
    // Connected only now: on a busy machine the first bytes may take longer than the time
    // the server gives a connection to send its request head.
    test::HttpClient observer = server.client();
    const json idle = wait_until_idle(observer, 20s);
    EXPECT_EQ(idle["requests"]["in_progress"], 0) << idle.dump();
    EXPECT_EQ(idle["requests"]["waiting"], 0) << idle.dump();
    EXPECT_EQ(idle["requests"]["parked"], 0) << idle.dump();
    EXPECT_EQ(idle["festival"]["running"], 0) << idle.dump();
    EXPECT_EQ(idle["requests"]["cancelled"], clients) << idle.dump();
    EXPECT_GT(idle["slices_run"].get<int>(), 0);
    EXPECT_EQ(idle["connections"]["http"], 1) << "the closed connections are gone";
    // The server still answers.
    EXPECT_EQ(observer.post("/api/speech", R"({"text": "Hello world."})").result(), http::status::ok);
}

TEST_F(FairSharing, AbandonedEventStreamsStopAndLeakNothing)
{
    test::HttpServerProcess server(runtime->path(), {"-j", "2"});
    test::HttpClient observer = server.client();
    // Warm: the first requests open what the server keeps (voices, Festival processes).
    ASSERT_EQ(observer.post("/api/speech", R"({"ssml": "<speak>Hello <mark name=\"m\"/>world.</speak>"})").result(),
              http::status::ok);
    const json before = wait_until_idle(observer, 20s);
    const pid_t pid = server.line_server().pid();
    const std::size_t descriptors = test::descriptor_count(pid);
    const std::size_t processes = test::child_processes(pid).size();
    std::string marked = "<speak>";
    for (std::size_t word = 0; marked.size() < 6000; ++word)
        marked += "<mark name=\"w" + std::to_string(word) + "\"/>word " + (word % 8 == 7 ? "end. " : "");
    marked += "</speak>";
    const std::vector<std::string> bodies = {json{{"text", long_text()}, {"events", true}}.dump(),
                                             json{{"ssml", marked}, {"events", true}}.dump()};
    for (const std::string& body : bodies) {
        test::HttpClient stream(server.http_port());
        boost::asio::write(stream.socket(), boost::asio::buffer(raw_request(body)));
        // The client leaves after its first events, minutes of speech before the end.
        std::array<char, 256> first{};
        stream.socket().read_some(boost::asio::buffer(first));
        stream.socket().close();
    }
    // A hang guard: a busy machine may take long to get there.
    const json idle = wait_until_idle(observer, 60s);
    EXPECT_EQ(idle["requests"]["in_progress"], 0) << idle.dump();
    EXPECT_EQ(idle["requests"]["parked"], 0) << idle.dump();
    EXPECT_EQ(idle["festival"]["running"], 0) << idle.dump();
    EXPECT_GE(idle["festival"]["idle"].get<int>(), before["festival"]["idle"].get<int>())
        << "the processes are back in the pool: " << idle.dump();
    EXPECT_EQ(idle["requests"]["cancelled"].get<int>() - before["requests"]["cancelled"].get<int>(), 2)
        << idle.dump();
    // Only a spare Festival process started meanwhile holds more (its pipes).
    constexpr std::size_t descriptors_per_process = 4;
    const auto leaked = [&] {
        const std::size_t spares = test::child_processes(pid).size() - std::min(processes, test::child_processes(pid).size());
        return test::descriptor_count(pid) > descriptors + descriptors_per_process * spares;
    };
    EXPECT_TRUE(test::eventually([&] { return !leaked(); }, 20s))
        << "descriptors: " << test::descriptor_count(pid) << " after, " << descriptors << " before";
}

TEST_F(FairSharing, AShortRequestIsAnsweredWhileLongOnesRunAndTheyStopWhenTheirClientsLeave)
{
    test::HttpServerProcess server(runtime->path(), {"-j", "2"});
    const std::string body = json{{"text", long_text()}}.dump();
    std::vector<std::unique_ptr<test::HttpClient>> long_clients;
    for (int k = 0; k < 2; ++k) {
        long_clients.push_back(std::make_unique<test::HttpClient>(server.http_port()));
        boost::asio::write(long_clients.back()->socket(), boost::asio::buffer(raw_request(body)));
    }
    test::HttpClient short_client = server.client();
    std::this_thread::sleep_for(200ms);
    const test::HttpAnswer hello = short_client.post("/api/speech", R"({"text": "Hello world."})");
    EXPECT_EQ(hello.result(), http::status::ok);
    EXPECT_GE(status(short_client)["requests"]["in_progress"].get<int>(), 1) << "the long ones still run";
    test::ProtocolClient line = server.line_server().connect();
    line.send("voice-list\n");
    EXPECT_EQ(line.read_line().substr(0, 3), "ok ");
    for (const auto& client : long_clients)
        client->socket().close();
    const json idle = wait_until_idle(short_client, 20s);
    EXPECT_EQ(idle["requests"]["in_progress"], 0) << idle.dump();
    EXPECT_EQ(idle["festival"]["running"], 0) << idle.dump();
    EXPECT_EQ(idle["requests"]["cancelled"], 2) << idle.dump();
}

// How long a short request may take while the server is loaded, on a busy test machine: a
// bound against hanging behind the load, not a speed target.
constexpr auto answered_soon = 30s;

// Runs `request` and checks that it was answered within `bound`.
template <class Request>
void expect_answered_within(std::chrono::seconds bound, const char* what, Request request)
{
    const auto start = std::chrono::steady_clock::now();
    request();
    EXPECT_LT(std::chrono::steady_clock::now() - start, bound) << what;
}

TEST_F(FairSharing, TextsThatCostFestivalMostAreAnsweredInSecondsAndLeaveAShortRequestUnharmed)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "these answers are minutes of speech, which a thread-instrumented server renders many times "
                    "slower than its bounds; the other builds run this test";
#endif
    test::HttpServerProcess server(runtime->path(), {"-j", "4"});
    struct Case {
        const char* name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"the longest text of backslashes", std::string(16384, '\\')},
        {"a run of exclamation marks and backslashes", "Stop" + std::string(8000, '!') + std::string(8000, '\\')},
        {"a word of 1000 letters", std::string(1000, 'k')},
    };
    for (const Case& c : cases) {
        test::HttpClient client = server.client();
        expect_answered_within(answered_soon, c.name, [&] {
            EXPECT_EQ(client.post("/api/speech", json{{"text", c.text}}.dump()).result(), http::status::ok) << c.name;
        });
    }
    // Festival spells a word of 4000 letters letter by letter: on a busy machine that can
    // take longer than the limit for its length, and then the request gets that error.
    // Spelled, it is 17 minutes of speech, which the address-sanitized server renders in
    // about twice the time.
#if defined(__SANITIZE_ADDRESS__)
    constexpr auto spelled_word_limit = 120s;
#else
    constexpr auto spelled_word_limit = 60s;
#endif
    test::HttpClient client = server.client();
    expect_answered_within(spelled_word_limit, "a word of 4000 letters", [&] {
        const test::HttpAnswer answer = client.post("/api/speech", json{{"text", std::string(4000, 'k')}}.dump());
        if (answer.result() != http::status::ok)
            EXPECT_NE(test::error_text(answer).find("the limit for this text's length"), std::string::npos)
                << test::error_text(answer);
    });
    // Four words of 4000 letters at once, then a short request among them.
    const std::string word_body = json{{"text", "Say " + std::string(4000, 'q') + " now."}}.dump();
    std::vector<std::unique_ptr<test::HttpClient>> word_clients;
    for (int k = 0; k < 4; ++k) {
        word_clients.push_back(std::make_unique<test::HttpClient>(server.http_port()));
        boost::asio::write(word_clients.back()->socket(), boost::asio::buffer(raw_request(word_body)));
    }
    test::HttpClient short_client = server.client();
    expect_answered_within(answered_soon, "Hello world. among four long words", [&] {
        EXPECT_EQ(short_client.post("/api/speech", R"({"text": "Hello world."})").result(), http::status::ok);
    });
    test::ProtocolClient line = server.line_server().connect();
    expect_answered_within(answered_soon, "voice-list among four long words",
                           [&] { EXPECT_EQ(line.request_line("voice-list").substr(0, 3), "ok "); });
    for (const auto& client : word_clients)
        client->socket().close();
    EXPECT_EQ(wait_until_idle(short_client, 60s)["requests"]["in_progress"], 0);
}

TEST_F(FairSharing, SlowReadersHoldNoWorker)
{
    test::HttpServerProcess server(runtime->path(), {"-j", "2"});
    const std::string body = json{{"text", long_text()}, {"stream", true}}.dump();
    constexpr int readers = 20;
    std::vector<std::unique_ptr<test::HttpClient>> streams;
    for (int k = 0; k < readers; ++k) {
        streams.push_back(std::make_unique<test::HttpClient>(server.http_port()));
        boost::asio::write(streams.back()->socket(), boost::asio::buffer(raw_request(body)));
    }
    // Each reads a kilobyte a second.
    std::atomic<bool> done = false;
    std::vector<std::jthread> reading;
    for (const auto& stream : streams) {
        reading.emplace_back([&done, &stream] {
            std::array<char, 1024> piece{};
            while (!done) {
                boost::system::error_code error;
                boost::asio::read(stream->socket(), boost::asio::buffer(piece), error);
                if (error)
                    return;
                std::this_thread::sleep_for(1s);
            }
        });
    }
    std::this_thread::sleep_for(2s);
    test::HttpClient short_client = server.client();
    expect_answered_within(answered_soon, "Hello world. among slow readers", [&] {
        EXPECT_EQ(short_client.post("/api/speech", R"({"text": "Hello world."})").result(), http::status::ok);
    });
    done = true;
    for (const auto& stream : streams) {
        boost::system::error_code ignored;
        stream->socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    }
    reading.clear();
    for (const auto& stream : streams)
        stream->socket().close();
    EXPECT_EQ(wait_until_idle(short_client, 60s)["requests"]["in_progress"], 0);
}

TEST_F(FairSharing, SilentLineConnectionsAtTheCapLeaveHttpAnswering)
{
    test::HttpServerProcess server(runtime->path(), {"-c", "10"});
    // Ready (both voices loaded, both scripts' Festival processes warm), so that /ready
    // answers 200 below.
    {
        test::HttpClient checking = server.client();
        ASSERT_TRUE(test::eventually([&] { return checking.get("/ready").result() == http::status::ok; }, 60s));
    }
    std::vector<test::ProtocolClient> silent;
    for (int k = 0; k < 10; ++k)
        silent.push_back(server.line_server().connect());
    // The line protocol's share fills; what is left is the HTTP front end's reserve.
    test::HttpClient observer = server.client();
    json seen;
    for (int k = 0; k < 100 && seen["connections"]["line"] != 9; ++k) {
        seen = status(observer);
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(seen["connections"]["line"], 9) << seen.dump();
    EXPECT_EQ(observer.post("/api/speech", R"({"text": "Hello world."})").result(), http::status::ok);
    // Over the cap, the status, health and readiness endpoints still answer (each on a
    // connection of its own, closed after the answer); anything else gets 503.
    for (const char* target : {"/api/status", "/metrics", "/health", "/ready"}) {
        test::HttpClient late = server.client();
        EXPECT_EQ(late.get(target).result(), http::status::ok) << target;
    }
    test::HttpClient refused = server.client();
    EXPECT_EQ(refused.get("/api/voices").result(), http::status::service_unavailable);
}

TEST_F(FairSharing, SilentLineConnectionsAreClosedAfterTheIdleTimeoutAndBusyOnesAreNot)
{
    test::HttpServerProcess server(runtime->path(), {"-i", "1"});
    test::ProtocolClient silent = server.line_server().connect();
    test::ProtocolClient speaking = server.line_server().connect();
    speaking.set_receive_timeout(60s);
    // A request that takes longer than the timeout is still answered.
    speaking.send(long_text().substr(0, 1200) + "\n");
    silent.set_receive_timeout(20s);
    EXPECT_TRUE(silent.at_end());
    EXPECT_EQ(speaking.read_line().substr(0, 3), "ok ");
}

} // namespace
} // namespace tts
