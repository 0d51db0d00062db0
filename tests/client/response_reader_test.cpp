// The client's reading of server responses, against a stand-in server that answers one
// request line with fixed bytes and then closes: ResponseReader on its own, and tts-client
// as a program (its exit status, its message and the file it leaves).

#include "client/response_reader.h"

#include "platform/unique_fd.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tts {
namespace {

namespace fs = std::filesystem;

// Listens on a loopback port; the first client that connects is read up to its first line
// feed, sent `reply`, and then the connection is closed once the client has closed it.
class ScriptedServer {
public:
    explicit ScriptedServer(std::string reply) : listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        // Zeroed, so the port is 0 and bind picks a free one; tests running at the same time do
        // not compete for a fixed number.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The order matters: getsockname can report the chosen port only after bind, and listening
        // before the constructor returns lets a client connect even if the thread has not reached
        // accept yet.
        if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener.get(), 1) != 0 ||
            ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on a loopback port");
        port_ = ntohs(address.sin_port);
        // Started last, when the port is known and nothing after it can throw. The thread owns its
        // copy of the reply, but uses the listener through `this`.
        serving = std::jthread([this, reply = std::move(reply)] { serve(reply); });
    }

    ~ScriptedServer()
    {
        // Ends an accept that no client came to.
        ::shutdown(listener.get(), SHUT_RDWR);
    }

    // The thread holds a pointer to this object, so the object must stay where it was built.
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::uint16_t port() const { return port_; }

private:
    void serve(const std::string& reply) const
    {
        // Fails when the destructor shuts the listener down before a client has come; the thread
        // then just ends.
        const UniqueFd client(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!client)
            return;
        char byte = 0;
        // Reading byte by byte stops exactly after the line feed. A client that closes early ends
        // the loop too.
        while (::recv(client.get(), &byte, 1, 0) == 1 && byte != '\n') {
        }
        ::send(client.get(), reply.data(), reply.size(), MSG_NOSIGNAL);
        // A close with unread input would reset the connection; let the client close first.
        ::shutdown(client.get(), SHUT_WR);
        // Ends on a reset as well as on an orderly close, as when a client leaves part of the
        // reply unread. Shutting down the listener does not wake this call, so the client's socket
        // must be closed before the server is destroyed, or the join would wait forever.
        while (::recv(client.get(), &byte, 1, 0) == 1) {
        }
    }

    UniqueFd listener;
    std::uint16_t port_ = 0;
    // Declared last so that it is destroyed first: its destructor joins the thread while the
    // listener is still open.
    std::jthread serving;
};

// Connects to `server`, sends one request line and hands the socket to `read`.
void converse(const ScriptedServer& server, const std::function<void(ResponseReader&)>& read)
{
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    socket.connect({boost::asio::ip::address_v4::loopback(), server.port()});
    // The words do not matter to the server, but the line feed does: without it the server would
    // keep waiting and never reply.
    boost::asio::write(socket, boost::asio::buffer(std::string("text\n")));
    // One reader lasts for the whole conversation, so bytes that arrived together with an earlier
    // answer are still there for the next read. The socket closes on return, which lets the
    // server's thread finish.
    ResponseReader reader(socket);
    read(reader);
}

// Announces 100 bytes and delivers 40, so the connection ends inside the sound.
const std::string cut_short_sound = "ok 100\n" + std::string(40, 'w');
// The smallest size refused for being too large. Only the size line is sent, so the refusal must
// come from the number and not from waiting for the data.
const std::string over_cap_size = std::to_string(max_sound_size + 1);
const std::string over_cap_message =
    "sound size " + over_cap_size + " exceeds the limit of " + std::to_string(max_sound_size) + " bytes";

struct SoundCase {
    std::string name;
    std::string reply;
    // The sound read, or (when empty) the ProtocolError's message.
    std::optional<std::string> sound;
    std::string message;
};

TEST(ResponseReader, SoundResponses)
{
    // A size is digits only, after exactly one space. "ok" without the space is no sound response
    // at all and gets a different message from "ok ", whose size is missing. In "ok 10" without a
    // line feed the 10 may be only part of a number, so the closed connection is reported instead.
    // Bytes after the announced size, such as "rest", are not part of the sound.
    const std::vector<SoundCase> cases = {
        {"complete", "ok 5\nRIFF!", "RIFF!", ""},
        {"empty sound", "ok 0\n", "", ""},
        {"sound with a line feed in it", "ok 6\nab\ncd\nrest", "ab\ncd\n", ""},
        {"cut short", cut_short_sound, std::nullopt, "the server closed the connection within a sound of 100 bytes"},
        {"cut short in its line", "ok 10", std::nullopt, "the server closed the connection"},
        {"nothing", "", std::nullopt, "the server closed the connection"},
        {"size with letters", "ok 12x\n", std::nullopt, "bad sound size in response: \"ok 12x\""},
        {"no size", "ok \n", std::nullopt, "bad sound size in response: \"ok \""},
        {"negative size", "ok -1\n", std::nullopt, "bad sound size in response: \"ok -1\""},
        {"size after two spaces", "ok  5\nabcde", std::nullopt, "bad sound size in response: \"ok  5\""},
        {"size beyond 64 bits", "ok 99999999999999999999999\n", std::nullopt,
         "bad sound size in response: \"ok 99999999999999999999999\""},
        {"size over the cap", "ok " + over_cap_size + "\n", std::nullopt, over_cap_message},
        {"plain ok", "ok\n", std::nullopt, "unexpected response: \"ok\""},
        {"neither ok nor error", "okay 5\nabcde", std::nullopt, "unexpected response: \"okay 5\""},
    };
    for (const SoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A server answers a single connection, so each case needs its own.
        const ScriptedServer server(c.reply);
        converse(server, [&c](ResponseReader& reader) {
            // An empty sound is still a sound: "ok 0" expects a value of no bytes, while nullopt
            // expects an error.
            if (c.sound) {
                EXPECT_EQ(reader.read_sound(), *c.sound);
                return;
            }
            try {
                reader.read_sound();
                ADD_FAILURE() << "no error";
            } catch (const ProtocolError& error) {
                EXPECT_EQ(error.what(), c.message);
            }
        });
    }
}

TEST(ResponseReader, ErrorLineBecomesServerErrorWhateverWasAsked)
{
    // The exception carries the whole line, with its leading "error" but without the line feed.
    const std::string line = "error Exception. Detail: Text too long (at most 16384 bytes)";
    const std::vector<std::pair<std::string, std::function<void(ResponseReader&)>>> readers = {
        {"sound", [](ResponseReader& reader) { reader.read_sound(); }},
        {"ok line", [](ResponseReader& reader) { reader.read_ok_line(); }},
        {"plain ok", [](ResponseReader& reader) { reader.read_plain_ok(); }},
    };
    for (const auto& [name, read] : readers) {
        SCOPED_TRACE(name);
        const ScriptedServer server(line + "\n");
        converse(server, [&](ResponseReader& reader) {
            try {
                read(reader);
                ADD_FAILURE() << "no error";
            } catch (const ServerError& error) {
                EXPECT_EQ(error.what(), line);
            }
        });
    }
}

TEST(ResponseReader, OneLineAnswers)
{
    // One request gets all five lines at once, and each call must take exactly one of them. "ok"
    // and "ok " both read as an empty answer, whereas "okay" is refused because a blank or the end
    // of the line has to follow "ok".
    const ScriptedServer server("ok alpha;beta\nok\nok \nok\nokay\n");
    converse(server, [](ResponseReader& reader) {
        EXPECT_EQ(reader.read_ok_line(), "alpha;beta");
        EXPECT_EQ(reader.read_ok_line(), "");
        EXPECT_EQ(reader.read_ok_line(), "");
        EXPECT_NO_THROW(reader.read_plain_ok());
        EXPECT_THROW(reader.read_ok_line(), ProtocolError);
    });
}

// The sound follows its "ok N" line in the same packet as the next answer's line.
TEST(ResponseReader, AnswersSharingPacketsStayApart)
{
    // The second sound is "de" and a line feed: that byte counts towards its 3, so "ok slt" starts
    // right after it. A reader that skipped a line feed after a sound, or dropped what it had
    // received beyond one, would fail here.
    const ScriptedServer server("ok 3\nabcok 3\nde\nok slt\n");
    converse(server, [](ResponseReader& reader) {
        EXPECT_EQ(reader.read_sound(), "abc");
        EXPECT_EQ(reader.read_sound(), "de\n");
        EXPECT_EQ(reader.read_ok_line(), "slt");
    });
}

struct ProgramCase {
    std::string name;
    std::string reply;
    // Empty: tts-client succeeds and out.wav holds the sound "RIFF!".
    std::string message;
};

TEST(ResponseReader, ClientProgramFailsWithoutWritingAFile)
{
    // Just one case for each way of failing; the finer variations of the size line are covered by
    // SoundResponses.
    const std::vector<ProgramCase> cases = {
        {"complete", "ok 5\nRIFF!", ""},
        {"cut short", cut_short_sound, "the server closed the connection within a sound of 100 bytes"},
        {"malformed size", "ok 12x\n", "bad sound size in response: \"ok 12x\""},
        {"size over the cap", "ok " + over_cap_size + "\n", over_cap_message},
    };
    for (const ProgramCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so the out.wav of the successful case cannot be mistaken for
        // one left by a failing run.
        const test::TempDir directory;
        const ScriptedServer server(c.reply);
        const test::ProcessResult result = test::run_process(
            TTS_CLIENT_PATH, {"-p", std::to_string(server.port()), "-o", "out.wav", "Hello."}, directory.path());
        const fs::path output = directory.path() / "out.wav";
        if (c.message.empty()) {
            EXPECT_EQ(result.exit_status, 0) << result.standard_error;
            EXPECT_EQ(test::read_file(output), "RIFF!");
            continue;
        }
        EXPECT_EQ(result.exit_status, 1);
        // The comparison is exact, so the program may print nothing besides this one line.
        EXPECT_EQ(result.standard_error, "tts-client: " + c.message + "\n");
        // Holds even for the sound cut short, where 40 bytes had already been sent: a partial
        // sound must not be left behind as a file.
        EXPECT_FALSE(fs::exists(output));
    }
}

} // namespace
} // namespace tts
