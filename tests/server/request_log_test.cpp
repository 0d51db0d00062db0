/*
 * Runs the real server as a child process, drives it through its line protocol and HTTP, and
 * checks what it writes to standard error. A shell wrapper made for each test sends that stream to
 * a file in the temporary runtime folder, and the tests read the file back while the server is
 * still running. Because a log line can appear a little after the client has its answer, tests
 * that expect lines poll the file instead of reading it once. Positions in the log matter in the
 * first test, so its clients run one after the other.
 */
#include "http/http_client.h"
#include "support/test_data.h"
#include "support/runtime_folder.h"
#include "support/process_probe.h"
#include "support/protocol_client.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace tts {
namespace {

namespace fs = std::filesystem;

using test::lines_of;

// The server started in a fake-Festival runtime folder with its standard error in a file.
class RequestLogTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The script has to exist and be executable before a test constructs its ServerProcess,
        // which is given this path as the program to run.
        wrapper = runtime.path() / "server-with-log.sh";
        // `exec` replaces the shell with the server, so the process the test started is the server
        // itself and signals reach it directly. `server.log` is a relative name: it matches
        // log_file() only when the script runs in the runtime folder. The shell creates the file
        // before the server starts, so it exists even when nothing is logged.
        test::write_file(wrapper, "#!/bin/sh\nexec \"" TTS_SERVER_PATH "\" \"$@\" 2>> server.log\n");
        ::chmod(wrapper.c_str(), 0755);
    }

    // The log once it has `count` lines (it is written as requests finish).
    std::vector<std::string> log_lines(std::size_t count) const
    {
        std::vector<std::string> lines;
        // Polls for about two seconds at most (200 times 10 ms), then returns whatever is there.
        // The result can hold fewer lines than asked for, or more, so callers check the size
        // before they index it.
        for (int attempt = 0; attempt < 200; ++attempt) {
            // Until the shell has opened the log there is no file to read; that counts as an empty
            // log.
            lines = lines_of(fs::exists(log_file()) ? test::read_file(log_file()) : "");
            if (lines.size() >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return lines;
    }

    fs::path log_file() const { return runtime.path() / "server.log"; }

    // As a fixture member the folder outlives the server, which is a local of each test body.
    test::RuntimeFolder runtime{test::FestivalKind::fake};
    fs::path wrapper;
};

TEST_F(RequestLogTest, VerboseServerLogsItsStartAndEveryRequestButNeverTheText)
{
    test::ServerProcess server(wrapper.string(), runtime.path(), {"-v", "-j", "3"});
    // The second line says when the server is ready; the requests come after it.
    ASSERT_EQ(log_lines(2).size(), 2U) << test::read_file(log_file());
    {
        test::ProtocolClient client = server.connect();
        EXPECT_EQ(client.request_line("voice-list"), "ok slt\n");
        // Of this line only "Secret words." counts as text: 13 bytes, without the emotion prefix.
        // It also settles the connection's voice as slt, which is why the next set-voice is
        // refused even though it names the same voice.
        client.request_sound("emo-start:happiness@Secret words.");
        EXPECT_EQ(client.request_line("set-voice slt"), "error Already initialized\n");
        EXPECT_EQ(client.request_line("get-voice"), "ok slt\n");
    }
    {
        test::ProtocolClient failing = server.connect();
        EXPECT_EQ(failing.request_line("set-voice No\tbody"), "error Unknown voice\n");
    }
    // Seven lines: the start, the readiness, four requests of the first client and one of the
    // second.
    std::vector<std::string> lines = log_lines(7);
    ASSERT_EQ(lines.size(), 7U) << test::read_file(log_file());
    EXPECT_NE(lines[0].find("listening on 127.0.0.1:" + std::to_string(server.port())), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find("workers 3"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find((runtime.path() / "config.cf").string()), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(" ready: the configured voices are loaded and their Festival processes warm"),
              std::string::npos)
        << lines[1];
    // With the readiness line gone, index 0 is the start, 1 to 4 are the first client's requests
    // in order, and 5 is the failed selection.
    lines.erase(lines.begin() + 1);

    struct Expected {
        std::string request;
        std::string voice;
        std::string text_bytes;
        // Begins with a space so that the match at the end of the line covers the whole outcome,
        // not the tail of a longer word.
        std::string outcome;
    };
    // The connection that found the server ready was the first one.
    const std::vector<Expected> expected = {
        {"voice-list", "-", "0", " ok"},
        {"text", "slt", "13", " ok"},
        {"set-voice", "slt", "0", " Already initialized"},
        {"get-voice", "slt", "0", " ok"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::string& line = lines[i + 1];
        SCOPED_TRACE(line);
        EXPECT_NE(line.find(" connection=2 peer=127.0.0.1:"), std::string::npos);
        EXPECT_NE(line.find(" front=line request=" + expected[i].request + " voice=" + expected[i].voice +
                            " text_bytes=" + expected[i].text_bytes + " audio_s="),
                  std::string::npos);
        EXPECT_TRUE(line.ends_with(expected[i].outcome));
    }
    // Index 2 is the spoken request, the only one here that produces sound.
    EXPECT_EQ(lines[2].find("audio_s=0.00"), std::string::npos) << "the spoken line has a length";
    // A failed selection shows the name asked, as one word of the line.
    EXPECT_NE(lines[5].find(" connection=3 "), std::string::npos) << lines[5];
    // The tab in the requested name is logged as "?", so the value stays one word between the
    // spaces that separate the fields.
    EXPECT_NE(lines[5].find(" request=set-voice voice=No?body text_bytes=0 "), std::string::npos) << lines[5];
    EXPECT_TRUE(lines[5].ends_with(" Unknown voice")) << lines[5];
    // Searches the whole file, so the readiness line erased above is covered too.
    EXPECT_EQ(test::read_file(log_file()).find("Secret"), std::string::npos);
    EXPECT_EQ(test::read_file(log_file()).find("happiness"), std::string::npos);
}

TEST_F(RequestLogTest, WithoutTheOptionTheServerPrintsNothingWhileItServes)
{
    test::ServerProcess server(wrapper.string(), runtime.path(), {});
    test::ProtocolClient client = server.connect();
    client.request_line("voice-list");
    client.request_sound("Hello.");
    client.request_line("set-voice nobody");
    // The file is there and empty because the wrapper's redirection created it. A failed request
    // comes last, so errors are covered as well as successes.
    EXPECT_EQ(test::read_file(log_file()), "");
}

// A client that leaves while its request is analysed: the request stops, and its line
// says so, whichever front end it came through.
TEST_F(RequestLogTest, ARequestWhoseClientLeftIsLoggedAsSuch)
{
    const std::uint16_t http_port = test::free_port();
    test::ServerProcess server(wrapper.string(), runtime.path(), {"-v", "-w", std::to_string(http_port)});
    test::wait_until_accepting(http_port);
    const std::string body = R"({"text": "slow"})";
    const struct {
        std::string front_end;
        std::uint16_t port;
        std::string request;
    } cases[] = {
        {"line", server.port(), "slow\n"},
        {"http", http_port,
         "POST /api/speech HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
             body},
    };
    // Shared by both cases: a file left by the first must not be taken for the arrival of the
    // second request.
    std::set<std::string> seen_busy;
    // The loop variable hides the namespace `test` for plain uses only; a name before `::` is
    // looked up among namespaces and types, so `test::eventually` still works.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.front_end);
        // Held in an optional so that the connection can be closed in the middle of the case, by
        // destroying the client.
        std::optional<test::ProtocolClient> client(std::in_place, test.port);
        client->send(test.request);
        // The fake Festival names itself once the text has reached it.
        ASSERT_TRUE(test::eventually(
            [&] {
                for (const fs::directory_entry& entry : fs::directory_iterator(runtime.festival_dir()))
                    if (entry.path().filename().string().starts_with("busy.") &&
                        seen_busy.insert(entry.path().filename()).second)
                        return true;
                return false;
            },
            std::chrono::seconds(30)));
        // Leave with a reset, as a client that is killed does.
        const ::linger abortive{1, 0};
        ::setsockopt(client->fd(), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        // With lingering on and a time of zero, closing the socket sends a reset instead of the
        // usual orderly end, so the option has to be set before this.
        client.reset();
        std::string entry;
        ASSERT_TRUE(test::eventually(
            [&] {
                const std::vector<std::string> lines = lines_of(test::read_file(log_file()));
                const auto found = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
                    return line.find(" front=" + test.front_end + " ") != std::string::npos;
                });
                // Copied out because `lines` is gone when the lambda returns. Each front end is
                // used by one case, so the first match belongs to this request.
                entry = found == lines.end() ? std::string() : *found;
                return !entry.empty();
            },
            std::chrono::seconds(30)))
            << test::read_file(log_file());
        EXPECT_TRUE(entry.ends_with(" client left")) << entry;
        // Both requests carry "slow", 4 bytes: neither the newline of the line protocol nor the
        // JSON around the text in the HTTP body is counted.
        EXPECT_NE(entry.find(" text_bytes=4 "), std::string::npos) << entry;
    }
}

} // namespace
} // namespace tts
