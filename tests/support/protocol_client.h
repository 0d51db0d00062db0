#pragma once
// Test support: a blocking TCP client that speaks the server's line protocol, and a
// running server process on a free loopback port.

#include "platform/unique_fd.h"
#include "support/child_process.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tts::test {

// A port on 127.0.0.1 that nothing listened on a moment ago.
std::uint16_t free_port();

class ProtocolClient {
public:
    explicit ProtocolClient(std::uint16_t port);

    void send(std::string_view bytes);
    // One response line, line feed included; throws when the connection ends first.
    std::string read_line();
    // A sound response: checks the "ok N" line and returns the N bytes that follow it.
    std::string read_sound();
    // Exactly `count` bytes.
    std::string read_bytes(std::size_t count);
    // Sends `line` plus a line feed and reads one response line.
    std::string request_line(std::string_view line);
    // Sends `line` plus a line feed and reads its sound response (see read_sound).
    std::string request_sound(std::string_view line);
    // Closes the sending side; the server still answers complete lines.
    void shutdown_send();
    // True once the server has closed the connection and nothing more is to be read.
    bool at_end();
    // How long one read may wait for the server before it throws.
    void set_receive_timeout(std::chrono::seconds limit);
    int fd() const { return socket.get(); }

private:
    UniqueFd socket;
    std::string buffered;
};

// build/tts-server (or `program`) running in `directory` on a free loopback port; ended on
// destruction.
// A socket connected to 127.0.0.1:`port`, or an empty one when nothing accepts there.
UniqueFd try_connect(std::uint16_t port);

class ServerProcess {
public:
    explicit ServerProcess(const std::filesystem::path& directory,
                           std::vector<std::string> extra_arguments = {});
    ServerProcess(const std::string& program, const std::filesystem::path& directory,
                  std::vector<std::string> extra_arguments);

    std::uint16_t port() const { return port_; }
    pid_t pid() const { return process->pid(); }
    bool running() { return process->running(); }
    // Ends the server with SIGTERM; returns its exit status (-1 when it had to be killed).
    int terminate(std::chrono::milliseconds limit) { return process->terminate(limit); }
    ProtocolClient connect() const { return ProtocolClient(port_); }

private:
    std::uint16_t port_;
    std::unique_ptr<RunningProcess> process;
};

} // namespace tts::test
