#pragma once
// Command line of tts-client.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tts {

struct ClientOptions {
    std::string host = "127.0.0.1";
    std::string port = "13579";
    std::optional<std::string> voice;
    std::optional<std::string> emotion;
    std::string output = "out.wav";
    bool list_voices = false;
    bool get_voice = false;
    bool help = false;
    // The text arguments; empty means one request per line of standard input.
    std::vector<std::string> text;
};

// A command line that cannot be used; the message says why.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws UsageError for unknown options, missing option values, a bad port or text that
// would not fit on one request line.
ClientOptions parse_client_options(int argc, char** argv);

std::string client_usage(const std::string& program);

} // namespace tts
