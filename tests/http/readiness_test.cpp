// The real server's health and readiness, with the fake Festival: GET /health answers while
// the process serves, GET /ready only once the configured voice is loaded and its Festival
// process warm and no longer once the server stops, both without the access token; and
// what the server tells the service manager through the notification socket the test
// provides, as systemd does for a unit of Type=notify.

#include "http_client.h"
#include "platform/unique_fd.h"
#include "support/runtime_folder.h"
#include "support/temp_dir.h"

#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

namespace tts {
namespace {

namespace fs = std::filesystem;
namespace http = boost::beast::http;
using namespace std::chrono_literals;

// A datagram socket bound to a path of the test's, in place of systemd's notification
// socket.
class NotificationSocket {
public:
    NotificationSocket() : socket_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path().c_str(), sizeof address.sun_path - 1);
        if (!socket_ || ::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot bind the notification socket");
    }

    fs::path path() const { return folder.path() / "notify"; }

    // The next message, if one comes within `limit`.
    std::optional<std::string> receive(std::chrono::milliseconds limit) const
    {
        pollfd readable{socket_.get(), POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(limit.count())) != 1)
            return std::nullopt;
        std::array<char, 256> message{};
        const ssize_t count = ::recv(socket_.get(), message.data(), message.size(), 0);
        if (count < 0)
            return std::nullopt;
        return std::string(message.data(), static_cast<std::size_t>(count));
    }

private:
    test::TempDir folder;
    UniqueFd socket_;
};

// The status and "status" field of an answer.
std::pair<http::status, std::string> readiness_of(const test::HttpAnswer& answer)
{
    return {answer.result(), nlohmann::json::parse(answer.body()).value("status", "")};
}

TEST(Readiness, ReadyOnceWarmNotWhileStoppingAndTheServiceManagerIsToldOfBoth)
{
    test::RuntimeFolder runtime(test::FestivalKind::fake);
    test::write_file(runtime.path() / "token", "secret\n");
    // The fake Festival answers nothing, its warm-up analysis included, while this file is there.
    const fs::path hold = runtime.festival_dir() / "hold";
    test::write_file(hold, "");
    const NotificationSocket manager;
    ::setenv("NOTIFY_SOCKET", manager.path().c_str(), 1);
    test::HttpServerProcess server(runtime.path(), {"-t", "token"});
    ::unsetenv("NOTIFY_SOCKET");

    // Serving, not yet ready; both answered without the token.
    test::HttpClient client = server.client();
    EXPECT_EQ(readiness_of(client.get("/health")), std::pair(http::status::ok, std::string("serving")));
    EXPECT_EQ(readiness_of(client.get("/ready")), std::pair(http::status::service_unavailable, std::string("starting")));
    EXPECT_EQ(manager.receive(300ms), std::nullopt) << "ready before the Festival process was warm";
    EXPECT_EQ(readiness_of(client.get("/ready")), std::pair(http::status::service_unavailable, std::string("starting")));

    fs::remove(hold);
    EXPECT_EQ(manager.receive(20s), "READY=1");
    EXPECT_EQ(readiness_of(client.get("/ready")), std::pair(http::status::ok, std::string("ready")));

    // A readiness check on its way when the stop begins is answered: not ready.
    test::HttpClient checking = server.client();
    boost::asio::write(checking.socket(), boost::asio::buffer(std::string_view("GET /ready HTTP/1.1\r\nHo")));
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(::kill(server.line_server().pid(), SIGTERM), 0);
    EXPECT_EQ(manager.receive(20s), "STOPPING=1");
    boost::asio::write(checking.socket(), boost::asio::buffer(std::string_view("st: test\r\n\r\n")));
    boost::beast::flat_buffer buffer;
    test::HttpAnswer answer;
    http::read(checking.socket(), buffer, answer);
    EXPECT_EQ(readiness_of(answer), std::pair(http::status::service_unavailable, std::string("stopping")));
    EXPECT_EQ(server.line_server().terminate(20s), 0);
    EXPECT_EQ(manager.receive(0ms), std::nullopt);
}

} // namespace
} // namespace tts
