#pragma once
// Parsing of the program's arguments. An argument starting with '-' or '/' is an option
// whose second character is the key; whatever follows that character is ignored.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tts {

struct CommandLine {
    std::string default_voice;
    // Non-empty selects the random-file mode.
    std::string random_file;
    std::uint32_t chunk_count = 1024;
    std::string listen_address = "0.0.0.0";
    std::uint16_t port = 13579;
    // "-j": requests in progress at once; "-m": their memory budget in MiB; "-c": the
    // connection cap. Unset means a default derived from the machine.
    std::optional<std::size_t> workers;
    std::optional<std::size_t> memory_budget_mib;
    std::optional<std::size_t> max_connections;
    // "-f": seconds an idle Festival process is kept.
    std::optional<std::size_t> festival_idle_seconds;
    // "-i": idle timeout of line-protocol connections.
    std::optional<std::size_t> connection_idle_seconds;
    // "-g": how long a stopping server lets its requests in progress finish.
    std::optional<std::size_t> stop_grace_seconds;
    // "-w": port of the HTTP front end; unset means none.
    std::optional<std::uint16_t> http_port;
    // "-y": port of the Wyoming front end; unset means none.
    std::optional<std::uint16_t> wyoming_port;
    // "-t": file holding the access token the HTTP API asks for; empty means none.
    std::string token_file;
    // "-v": log the start and every request on standard error.
    bool verbose = false;
    // "-h" was given: print the usage only.
    bool help = false;
};

// A command-line error; its message follows "Error: " in front of the usage text.
class CommandLineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// `arguments` includes the program name at index 0. Stops at "-h" or at the first error.
CommandLine parse_command_line(const std::vector<std::string>& arguments);

// The usage text the program prints after any command-line error or for "-h".
std::string usage_text(const std::string& error_message);

} // namespace tts
