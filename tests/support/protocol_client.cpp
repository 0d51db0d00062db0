/*
 * Speaks a line protocol to a server over a blocking loopback socket and starts such a server for
 * a test. read_line and read_bytes fill one shared buffer and take from its front, so bytes that
 * arrive beyond one response wait there for the next read. The process wrapper picks a port first,
 * hands it to the program as an argument, then probes it with short-lived connections until one
 * succeeds.
 */
#include "support/protocol_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>

namespace tts::test {
namespace {

// Long enough for a slow synthesis under a sanitizer; a hung server still fails the test.
constexpr std::chrono::seconds receive_timeout{120};

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

UniqueFd try_connect(std::uint16_t port)
{
    UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = loopback(port);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return UniqueFd();
    return socket;
}

std::uint16_t free_port()
{
    UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    // Port 0 lets the kernel choose an unused port, and getsockname then overwrites address with
    // that choice. The socket never listens.
    if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no free port");
    return ntohs(address.sin_port);
}

ProtocolClient::ProtocolClient(std::uint16_t port) : socket(try_connect(port))
{
    if (!socket)
        throw std::runtime_error("cannot connect to port " + std::to_string(port));
    set_receive_timeout(receive_timeout);
}

void ProtocolClient::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        // send may accept only part of the bytes, so the loop drops what was taken and offers the
        // rest. MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE could
        // kill the test process.
        const ssize_t sent = ::send(socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0)
            throw std::runtime_error("send failed");
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

std::string ProtocolClient::read_bytes(std::size_t count)
{
    while (buffered.size() < count) {
        char chunk[65536];
        const ssize_t got = ::recv(socket.get(), chunk, sizeof chunk, 0);
        // Zero is the server's orderly close, a negative result an error or the receive timeout;
        // both throw.
        if (got <= 0)
            throw std::runtime_error("connection ended after " + std::to_string(buffered.size()) + " bytes");
        buffered.append(chunk, static_cast<std::size_t>(got));
    }
    std::string bytes = buffered.substr(0, count);
    buffered.erase(0, count);
    return bytes;
}

std::string ProtocolClient::read_line()
{
    std::size_t end;
    while ((end = buffered.find('\n')) == std::string::npos) {
        char chunk[65536];
        const ssize_t got = ::recv(socket.get(), chunk, sizeof chunk, 0);
        if (got <= 0)
            throw std::runtime_error("connection ended before a line feed; got '" + buffered + "'");
        buffered.append(chunk, static_cast<std::size_t>(got));
    }
    // One recv may also bring the sound bytes or further lines after the line feed; these stay
    // buffered.
    std::string line = buffered.substr(0, end + 1);
    buffered.erase(0, end + 1);
    return line;
}

std::string ProtocolClient::read_sound()
{
    const std::string line = read_line();
    std::size_t count = 0;
    const char* digits = line.data() + 3;
    const char* end = line.data() + line.size() - 1;
    // In "ok 12\n" digits points at the 1 and end at the line feed, where the number has to stop:
    // "ok 12x\n" stops at the x and throws. "ok \n" has four characters and fails the size test.
    if (!line.starts_with("ok ") || line.size() < 5 || std::from_chars(digits, end, count).ptr != end)
        throw std::runtime_error("not a sound response: " + line);
    return read_bytes(count);
}

std::string ProtocolClient::request_line(std::string_view line)
{
    send(std::string(line) + "\n");
    return read_line();
}

std::string ProtocolClient::request_sound(std::string_view line)
{
    send(std::string(line) + "\n");
    return read_sound();
}

void ProtocolClient::set_receive_timeout(std::chrono::seconds limit)
{
    // A limit of zero means no timeout to SO_RCVTIMEO, so a read would then wait for ever.
    const timeval timeout{static_cast<time_t>(limit.count()), 0};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

void ProtocolClient::shutdown_send() { ::shutdown(socket.get(), SHUT_WR); }

bool ProtocolClient::at_end()
{
    if (!buffered.empty())
        return false;
    char byte;
    // Waits until the server sends, closes or the timeout passes. A byte that does arrive is taken
    // off the stream, so ask this after the last expected response.
    return ::recv(socket.get(), &byte, 1, 0) == 0;
}

ServerProcess::ServerProcess(const std::filesystem::path& directory, std::vector<std::string> extra_arguments)
    : ServerProcess(TTS_SERVER_PATH, directory, std::move(extra_arguments))
{
}

ServerProcess::ServerProcess(const std::string& program, const std::filesystem::path& directory,
                             std::vector<std::string> extra_arguments)
    : port_(free_port())
{
    std::vector<std::string> arguments{"-a", "127.0.0.1", "-p", std::to_string(port_)};
    arguments.insert(arguments.end(), extra_arguments.begin(), extra_arguments.end());
    process = std::make_unique<RunningProcess>(program, arguments, directory);
    // Up to 500 attempts 20 ms apart give the server about ten seconds to start listening. The
    // successful probe is dropped at once, so the server sees one connection before the test's
    // own.
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (try_connect(port_))
            return;
        // A program that has exited fails the test here without using up the remaining attempts.
        if (!process->running())
            throw std::runtime_error("the server ended at start-up");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("the server does not accept connections");
}

} // namespace tts::test
