// How the real server (Debian's Festival, the demo voice) shares its workers: clients
// that leave cost nothing further and a short request is answered among long ones.

#include "http_client.h"
#include "server/runtime_folder.h"
#include "support/process_probe.h"

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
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

} // namespace
} // namespace tts
