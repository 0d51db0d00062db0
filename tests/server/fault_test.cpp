// Faults around the real server process with the English voice "slt" and the fake
// Festival: clients that leave, stall or send garbage, a Festival child that dies, files
// that change under a running server. After each, the server answers a new client and
// gives back every descriptor and child process once the clients have gone.

#include "server_fixture.h"
#include "spoken_answer.h"
#include "support/process_probe.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <random>
#include <thread>

namespace tts {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How long the fake Festival or the server may take to get somewhere.
constexpr auto arrival_limit = 20s;
const std::string exception_response = "error Exception\n";

// Every byte value but the line feed, shuffled (the same order in every run).
std::string every_byte_but_line_feed()
{
    std::string bytes;
    for (int value = 0; value < 256; ++value) {
        if (value != '\n')
            bytes += static_cast<char>(value);
    }
    std::shuffle(bytes.begin(), bytes.end(), std::mt19937(1));
    return bytes;
}

class FaultTest : public test::ServerFixture {
protected:
    FaultTest() : ServerFixture(test::FestivalKind::fake) {}

    // A client that has not been here before is answered correctly.
    void expect_new_client_served()
    {
        test::ProtocolClient client = server.connect();
        EXPECT_EQ(client.request_line("voice-list"), "ok slt\n");
        client.send("A new client.\n");
        test::expect_spoken(client.read_sound(), "A new client.");
        EXPECT_EQ(client.request_line("get-voice"), "ok slt\n");
    }

    void expect_recovered()
    {
        expect_new_client_served();
        expect_resources_released();
    }
};

TEST_F(FaultTest, ClientLeavesInTheMiddleOfALargeAnswer)
{
    struct Case {
        std::string requests;
        std::size_t bytes_read_before_leaving;
    };
    const std::vector<Case> cases = {
        {"long 100\n", 4096},
        {"long 100\nlong 100\nshort\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requests);
        {
            test::ProtocolClient client = server.connect();
            // A small receive window keeps most of the answer waiting in the server.
            const int window = 4096;
            ::setsockopt(client.fd(), SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
            client.send(c.requests);
            const std::string header = client.read_line();
            ASSERT_TRUE(header.starts_with("ok ")) << header;
            EXPECT_GT(std::stoul(header.substr(3)), 500'000u);
            client.read_bytes(c.bytes_read_before_leaving);
        }
        expect_recovered();
    }
}

TEST_F(FaultTest, SilentClientsHoldNothingUp)
{
    {
        test::ProtocolClient silent = server.connect();
        test::ProtocolClient half_line = server.connect();
        half_line.send("get-vo");
        expect_new_client_served();
        half_line.send("ice\n");
        EXPECT_EQ(half_line.read_line(), "ok \n");
    }
    expect_resources_released();
}

TEST_F(FaultTest, LinesOfArbitraryBytes)
{
    // Valid UTF-8 with every control byte, quotes, backslashes and parentheses: whatever
    // reaches Festival stays one command.
    std::string controls;
    for (int value = 0; value < 0x20; ++value) {
        if (value != '\n')
            controls += static_cast<char>(value);
    }
    const std::string awkward = "Say \"(quit)\" \\ then" + controls + "\x7f \xc3\xa9t\xc3\xa9.";

    struct Case {
        std::string line;
        // Empty: a sound answer.
        std::string response;
    };
    const std::vector<Case> cases = {
        {every_byte_but_line_feed(), "error Exception. Detail: Invalid UTF-8\n"},
        {awkward, ""},
        {std::string(1000, '\0'), ""},
        {"\xff\xfe\x00\x01@" + awkward, "error Exception. Detail: Invalid UTF-8\n"},
    };
    {
        test::ProtocolClient client = server.connect();
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::PrintToString(c.line));
            client.send(c.line + "\n");
            if (c.response.empty())
                test::expect_wave(client.read_sound());
            else
                EXPECT_EQ(client.read_line(), c.response);
            client.send("Still here.\n");
            test::expect_spoken(client.read_sound(), "Still here.");
        }
    }
    expect_recovered();
}

TEST_F(FaultTest, AnEditedConfigurationMovesTheKeptFestivalProcessToItsScriptAtTheNextSelection)
{
    std::vector<pid_t> warm;
    ASSERT_TRUE(test::eventually(
        [&] {
            warm = test::child_processes(server.pid());
            return warm.size() == 1;
        },
        arrival_limit));
    std::string config = test::fake_festival_config(test::slt_voice_file);
    config.replace(config.find("none.scm"), 8, "other.scm");
    runtime.write_config(config);
    test::ProtocolClient client = server.connect();
    client.send("After the edit.\n");
    test::expect_spoken(client.read_sound(), "After the edit.");
    // Past the idle limit one process is left: not the one warm for the earlier script.
    std::vector<pid_t> kept;
    EXPECT_TRUE(test::eventually(
        [&] {
            kept = test::child_processes(server.pid());
            return kept.size() == 1 && kept != warm;
        },
        arrival_limit))
        << kept.size();
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(test::child_processes(server.pid()), kept);
}

TEST_F(FaultTest, FestivalKilledInTheMiddleOfARequest)
{
    {
        test::ProtocolClient client = server.connect();
        client.send("Warm up.\n");
        test::expect_spoken(client.read_sound(), "Warm up.");
        client.send("slow\n");

        // The fake Festival names itself when the request has reached it.
        std::optional<pid_t> festival;
        ASSERT_TRUE(test::eventually(
            [&] {
                for (const fs::directory_entry& entry : fs::directory_iterator(runtime.festival_dir())) {
                    if (entry.path().filename().string().starts_with("busy."))
                        festival = std::stoi(entry.path().extension().string().substr(1));
                }
                return festival.has_value();
            },
            arrival_limit));
        const std::vector<pid_t> children = test::child_processes(server.pid());
        ASSERT_NE(std::find(children.begin(), children.end(), *festival), children.end());
        ASSERT_EQ(::kill(*festival, SIGKILL), 0);

        EXPECT_TRUE(client.read_line().starts_with("error Exception. Detail: Error from festival: "));
        client.send("After the kill.\n");
        test::expect_spoken(client.read_sound(), "After the kill.");
        // The killed child was reaped; left are the spare that answered and the spare
        // started when it was taken.
        std::vector<pid_t> now;
        EXPECT_TRUE(test::eventually(
            [&] {
                now = test::child_processes(server.pid());
                return now.size() == 2;
            },
            arrival_limit))
            << now.size();
        EXPECT_EQ(std::find(now.begin(), now.end(), *festival), now.end());
    }
    expect_recovered();
}

TEST_F(FaultTest, FestivalErrorTextWithLineBreaksBecomesOneResponseLine)
{
    struct Case {
        std::string text;
        std::string detail;
    };
    const std::vector<Case> cases = {
        {"error-lf", "SIOD ERROR: unbound variable : hello "},
        {"error-inside", "first part second part"},
        {"error-crlf", "first part  second part  "},
    };
    {
        test::ProtocolClient client = server.connect();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            client.send(c.text + "\nNext.\n");
            EXPECT_EQ(client.read_line(), "error Exception. Detail: Error from festival: " + c.detail + "\n");
            test::expect_spoken(client.read_sound(), "Next.");
        }
    }
    expect_recovered();
}

TEST_F(FaultTest, TextFestivalsReaderCannotTakeKeepsTheFestivalProcess)
{
    {
        test::ProtocolClient client = server.connect();
        client.send("Warm up.\n");
        test::expect_spoken(client.read_sound(), "Warm up.");
        // Once the spare started by the warm-up has retired, the kept process is the only one.
        std::vector<pid_t> before;
        ASSERT_TRUE(test::eventually(
            [&] {
                before = test::child_processes(server.pid());
                return before.size() == kept_processes;
            },
            arrival_limit));
        client.send("stack-limit\nNext.\n");
        EXPECT_EQ(client.read_line(),
                  "error Exception. Detail: Festival cannot read this text (its reader ran out of stack)\n");
        test::expect_spoken(client.read_sound(), "Next.");
        for (const pid_t festival : before)
            EXPECT_FALSE(test::process_ended(festival)) << "the Festival process that read the text serves on";
    }
    expect_recovered();
}

TEST_F(FaultTest, ConfigurationReplacedWhileClientsAreConnected)
{
    std::string random_bytes(4096, '\0');
    std::mt19937 generator(7);
    std::generate(random_bytes.begin(), random_bytes.end(), [&] { return static_cast<char>(generator()); });
    struct Case {
        // Empty: the file is removed.
        std::string garbage;
        std::string response;
    };
    const std::vector<Case> cases = {
        {"voice {\n  name slt\n  data { path", exception_response},
        {random_bytes, exception_response},
        {"", "error Can't open configuration file\n"},
    };
    test::ProtocolClient speaking = server.connect();
    speaking.send("Before.\n");
    test::expect_spoken(speaking.read_sound(), "Before.");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.garbage.substr(0, 40)));
        if (c.garbage.empty())
            fs::remove(runtime.path() / "config.cf");
        else
            runtime.write_config(c.garbage);
        speaking.send("During.\n");
        test::expect_spoken(speaking.read_sound(), "During.");

        test::ProtocolClient newcomer = server.connect();
        EXPECT_EQ(newcomer.request_line("voice-list"), c.response);
        EXPECT_EQ(newcomer.request_line("set-voice slt"), c.response);
        EXPECT_EQ(newcomer.request_line("Some text."), c.response);
        EXPECT_EQ(newcomer.request_line("get-voice"), "ok \n");

        runtime.write_config(test::fake_festival_config(test::slt_voice_file));
        EXPECT_EQ(newcomer.request_line("set-voice slt"), "ok\n");
        newcomer.send("After.\n");
        test::expect_spoken(newcomer.read_sound(), "After.");
        speaking.send("After.\n");
        test::expect_spoken(speaking.read_sound(), "After.");
    }
    expect_new_client_served();
}

TEST_F(FaultTest, VoiceModelChangedAfterAConnectionLoadedIt)
{
    const fs::path model = runtime.path() / "slt.htsvoice";
    struct Case {
        std::string name;
        std::function<void()> change;
    };
    const std::vector<Case> cases = {
        {"removed", [&] { fs::remove(model); }},
        {"truncated", [&] { fs::resize_file(model, 0); }},
        {"overwritten", [&] { test::write_file(model, std::string(100'000, 'x')); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::copy_file(test::slt_voice_file, model, fs::copy_options::overwrite_existing);
        runtime.write_config(test::fake_festival_config(model));
        test::ProtocolClient client = server.connect();
        EXPECT_EQ(client.request_line("set-voice slt"), "ok\n");
        c.change();
        client.send("One.\nTwo.\nThree.\n");
        for (const std::string text : {"One.", "Two.", "Three."})
            test::expect_spoken(client.read_sound(), text);
        EXPECT_EQ(server.connect().request_line("set-voice slt"), exception_response);
    }
    runtime.write_config(test::fake_festival_config(test::slt_voice_file));
    expect_recovered();
}

TEST_F(FaultTest, TricklingClientsDoNotHoldUpOthers)
{
    constexpr int trickling_clients = 100;
    const std::string line = "get-voice\n";
    std::vector<test::ProtocolClient> trickling;
    for (int i = 0; i < trickling_clients; ++i)
        trickling.push_back(server.connect());

    // One byte to each trickling client in turn until stopped; then each completes the
    // line it is in.
    std::size_t bytes_sent = 0;
    std::string trickle_failure;
    std::jthread trickle([&](std::stop_token stop) {
        try {
            for (; !stop.stop_requested(); ++bytes_sent) {
                for (test::ProtocolClient& client : trickling)
                    client.send(line.substr(bytes_sent % line.size(), 1));
                std::this_thread::sleep_for(1ms);
            }
            if (const std::size_t partial = bytes_sent % line.size(); partial != 0) {
                for (test::ProtocolClient& client : trickling)
                    client.send(line.substr(partial));
            }
        } catch (const std::exception& error) {
            trickle_failure = error.what();
        }
    });

    std::vector<std::string> texts;
    std::string packet;
    for (int i = 0; i < 20; ++i) {
        texts.push_back("Line " + std::to_string(i) + ".");
        packet += texts.back() + "\n";
    }
    {
        test::ProtocolClient normal = server.connect();
        normal.send(packet);
        for (const std::string& text : texts)
            test::expect_spoken(normal.read_sound(), text);
    }
    trickle.request_stop();
    trickle.join();
    ASSERT_EQ(trickle_failure, "");

    // Every line a trickling client completed is answered.
    const std::size_t lines = (bytes_sent + line.size() - 1) / line.size();
    EXPECT_GT(lines, 1u);
    for (test::ProtocolClient& client : trickling) {
        for (std::size_t i = 0; i < lines; ++i)
            ASSERT_EQ(client.read_line(), "ok \n");
    }
    trickling.clear();
    expect_resources_released();
}

TEST_F(FaultTest, TerminationSignalEndsTheServerCleanly)
{
    test::ProtocolClient speaking = server.connect();
    speaking.send("Hello.\n");
    test::expect_spoken(speaking.read_sound(), "Hello.");
    test::ProtocolClient silent = server.connect();
    test::ProtocolClient half_line = server.connect();
    half_line.send("get-vo");
    // The warm process that answered and the spare its request started.
    std::vector<pid_t> festival;
    ASSERT_TRUE(test::eventually(
        [&] {
            festival = test::child_processes(server.pid());
            return festival.size() == 2;
        },
        arrival_limit));

    EXPECT_EQ(server.terminate(10s), 0);
    EXPECT_TRUE(speaking.at_end());
    EXPECT_TRUE(silent.at_end());
    EXPECT_TRUE(half_line.at_end());
    // The Festival children were told to quit.
    for (const pid_t child : festival)
        EXPECT_TRUE(test::eventually([&] { return test::process_ended(child); }, arrival_limit)) << child;
}

TEST_F(FaultTest, TerminationSignalLetsTheRequestInProgressFinishAndAnswer)
{
    test::ProtocolClient waiting = server.connect();
    // The second line is still waiting when the signal comes: it is not started.
    waiting.send("late\nHello.\n");
    std::this_thread::sleep_for(300ms);
    // Read before the stopper thread owns the process handle.
    const pid_t pid = server.pid();
    const std::uint16_t port = server.port();
    std::thread stopper([&] { EXPECT_EQ(server.terminate(10s), 0); });
    // While the request finishes, the listening socket is already closed: a new client is
    // refused rather than left waiting unanswered.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(test::process_ended(pid));
    EXPECT_FALSE(test::try_connect(port)) << "a connection was accepted after the signal";
    test::expect_spoken(waiting.read_sound(), "late");
    EXPECT_TRUE(waiting.at_end());
    stopper.join();
}

} // namespace
} // namespace tts
