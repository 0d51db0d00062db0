/*
 * Plays the service manager to ServiceNotifier: a test binds a datagram socket, names it in
 * NOTIFY_SOCKET and reads back what arrives. The variable must be set before the notifier is
 * constructed, because construction removes it from the environment.
 */
#include "program/service_notifier.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tts {
namespace {

// The service manager's side: a datagram socket bound to a name in Linux's abstract
// namespace, which NOTIFY_SOCKET gives with a leading '@'.
class AbstractSocket {
public:
    // The process id keeps test programs running at the same time from claiming the same name.
    AbstractSocket()
        : name_("@tts-notify-test-" + std::to_string(::getpid())),
          socket_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name_.data() + 1, name_.size() - 1);
        // The zero byte at the start of sun_path marks an abstract name and takes the place of
        // '@', so the lengths agree. A longer length would make the trailing zeros part of the
        // name.
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name_.size());
        EXPECT_EQ(::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), length), 0);
    }

    const std::string& name() const { return name_; }

    std::string receive() const
    {
        // Waits at most five seconds, so a missing message fails the comparison instead of hanging
        // the test.
        pollfd readable{socket_.get(), POLLIN, 0};
        if (::poll(&readable, 1, 5000) != 1)
            return "(nothing)";
        std::array<char, 64> message{};
        const ssize_t count = ::recv(socket_.get(), message.data(), message.size(), 0);
        return count < 0 ? "(error)" : std::string(message.data(), static_cast<std::size_t>(count));
    }

private:
    std::string name_;
    UniqueFd socket_;
};

TEST(ServiceNotifier, SendsItsStatesToTheSocketNamedInTheEnvironmentAndTakesTheNameOut)
{
    const AbstractSocket manager;
    ::setenv("NOTIFY_SOCKET", manager.name().c_str(), 1);
    const ServiceNotifier notifier;
    // Processes the server starts later do not see it.
    EXPECT_EQ(std::getenv("NOTIFY_SOCKET"), nullptr);
    notifier.ready();
    notifier.stopping();
    // Both messages are already queued; datagrams keep their boundaries, so each receive() gets
    // one.
    EXPECT_EQ(manager.receive(), "READY=1");
    EXPECT_EQ(manager.receive(), "STOPPING=1");
}

TEST(ServiceNotifier, WithoutASocketOrWithAnAddressItCannotUseItSendsNothing)
{
    // One byte longer than sun_path can hold.
    const std::string too_long = "/" + std::string(sizeof(sockaddr_un::sun_path), 'x');
    for (const char* value : {static_cast<const char*>(nullptr), "", "vsock:2:1234", "relative/path", too_long.c_str()}) {
        if (value)
            ::setenv("NOTIFY_SOCKET", value, 1);
        else
            ::unsetenv("NOTIFY_SOCKET");
        const ServiceNotifier notifier;
        notifier.ready();
        notifier.stopping();
        EXPECT_EQ(std::getenv("NOTIFY_SOCKET"), nullptr) << (value ? value : "unset");
    }
}

} // namespace
} // namespace tts
