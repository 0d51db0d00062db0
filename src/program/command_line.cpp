/*
 * Turns the argument vector into a CommandLine in one left-to-right pass, and builds the usage
 * text that main prints when the pass throws or meets -h. The loop picks a case by the key
 * character, takes the next argument as its value and steps over both; -v steps over itself alone.
 * A value is taken as it stands even if it starts with '-', so "-l -v" names a voice "-v" and
 * turns no logging on. Numbers go through parse_unsigned, and counts that must not be zero through
 * parse_positive on top of it. A repeated option keeps its last value.
 */
#include "program/command_line.h"

#include "voice/configuration.h"

#include <boost/asio/ip/address_v4.hpp>

#include <charconv>
#include <limits>

namespace tts {
namespace {

// Every random file holds 16-byte chunks.
constexpr std::uint32_t random_chunk_size = 16;

// Digits only, after at most one leading '+'; the value must fit `Number`.
template <class Number>
std::optional<Number> parse_unsigned(const std::string& text)
{
    std::string_view digits(text);
    // from_chars accepts no '+', so one is removed here; a second, as in "++80", then fails to
    // parse.
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    if (digits.empty())
        return std::nullopt;
    Number value{};
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops at the first non-digit without an error: "80x" gives 80 and is rejected
    // only because the end is not reached. "65536" for a 16-bit number is rejected by the error
    // instead.
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

// The value of a count option: a whole number from 1 up.
std::size_t parse_positive(const std::string& value, bool has_value, const std::string& key,
                           const std::string& what)
{
    // A missing value arrives as an empty string, so this test must come first to report it as
    // missing, not as an incorrect number.
    if (!has_value)
        throw CommandLineError("Missing " + what + " after " + key + " key.");
    const auto number = parse_unsigned<std::size_t>(value);
    if (!number || *number == 0)
        throw CommandLineError("Incorrect number after " + key + " : '" + value + "'.");
    return *number;
}

} // namespace

CommandLine parse_command_line(const std::vector<std::string>& arguments)
{
    CommandLine result;
    std::size_t index = 1;
    while (index < arguments.size()) {
        const std::string& argument = arguments[index];
        // The position counts the program name as 0, so a stray first argument is reported at
        // position 1.
        if (argument.empty() || (argument[0] != '-' && argument[0] != '/'))
            throw CommandLineError("Unexpected parameter '" + argument + "' at position " + std::to_string(index));
        // A lone "-" gives the key '\0', which no case matches, and so ends as an unknown key.
        const char key = argument.size() > 1 ? argument[1] : '\0';
        const char sub_key = argument.size() > 2 ? argument[2] : '\0';
        const bool has_value = index + 1 < arguments.size();
        const std::string value = has_value ? arguments[index + 1] : std::string();

        switch (key) {
        case 'h':
            // Arguments after -h are not looked at, but an error before it has already been
            // thrown: "-h -z" asks for the usage, "-z -h" reports an unknown key.
            result.help = true;
            return result;
        case 'v':
            result.verbose = true;
            // -v has no value. Leaving by continue skips the step of two below, which in "-v -p
            // 80" would swallow "-p" and then fail on "80".
            ++index;
            continue;
        case 'l':
            if (!has_value)
                throw CommandLineError("Missing config filename after -l key.");
            result.default_voice = ascii_lower(value);
            break;
        case 'r':
            if (sub_key == 'f') {
                if (!has_value)
                    throw CommandLineError("Missing filename after -rf key.");
                result.random_file = value;
            } else if (sub_key == 'c') {
                if (!has_value)
                    throw CommandLineError("Missing chunk size after -rc key.");
                const auto count = parse_unsigned<std::uint32_t>(value);
                // Keeps 16 x count within 32 bits: the largest count is 268435455, for 4294967280
                // bytes. Zero passes, and random_file_size then applies its minimum.
                if (!count || *count > std::numeric_limits<std::uint32_t>::max() / random_chunk_size)
                    throw CommandLineError("Incorrect number after -rc : '" + value + "'.");
                result.chunk_count = *count;
            } else {
                throw CommandLineError("Unknown key '" + argument + "'.");
            }
            break;
        case 'p': {
            if (!has_value)
                throw CommandLineError("Missing port number after -p key.");
            // The 16-bit type sets the range, so 65535 passes and 65536 does not; 0 is accepted
            // too.
            const auto port = parse_unsigned<std::uint16_t>(value);
            if (!port)
                throw CommandLineError("Incorrect number after -p : '" + value + "'.");
            result.port = *port;
            break;
        }
        case 'w': {
            if (!has_value)
                throw CommandLineError("Missing port number after -w key.");
            const auto port = parse_unsigned<std::uint16_t>(value);
            if (!port)
                throw CommandLineError("Incorrect number after -w : '" + value + "'.");
            // Once set, even to 0, the optional makes main start the HTTP server, since main tests
            // for presence and not for the number.
            result.http_port = *port;
            break;
        }
        case 'y': {
            if (!has_value)
                throw CommandLineError("Missing port number after -y key.");
            const auto port = parse_unsigned<std::uint16_t>(value);
            if (!port)
                throw CommandLineError("Incorrect number after -y : '" + value + "'.");
            result.wyoming_port = *port;
            break;
        }
        case 't':
            if (!has_value)
                throw CommandLineError("Missing filename after -t key.");
            result.token_file = value;
            break;
        case 'a': {
            if (!has_value)
                throw CommandLineError("Missing address after -a key.");
            boost::system::error_code error;
            // Only checks the text, through the overload that reports by error code, so a bad
            // address becomes a CommandLineError. Host names and IPv6 addresses fail here; the
            // text itself is what is stored.
            boost::asio::ip::make_address_v4(value, error);
            if (error)
                throw CommandLineError("Incorrect address after -a : '" + value + "'.");
            result.listen_address = value;
            break;
        }
        case 'j':
            result.workers = parse_positive(value, has_value, "-j", "request count");
            break;
        case 'm':
            result.memory_budget_mib = parse_positive(value, has_value, "-m", "memory size");
            break;
        case 'c':
            result.max_connections = parse_positive(value, has_value, "-c", "connection count");
            break;
        case 'f':
            result.festival_idle_seconds = parse_positive(value, has_value, "-f", "idle time");
            break;
        case 'i':
            result.connection_idle_seconds = parse_positive(value, has_value, "-i", "idle time");
            break;
        case 'g': {
            if (!has_value)
                throw CommandLineError("Missing grace time after -g key.");
            // Unlike the counts above, 0 is allowed: main's deadline is then already reached when
            // stopping begins, and requests on open connections are cut short at once.
            const auto seconds = parse_unsigned<std::size_t>(value);
            if (!seconds)
                throw CommandLineError("Incorrect number after -g : '" + value + "'.");
            result.stop_grace_seconds = *seconds;
            break;
        }
        default:
            throw CommandLineError("Unknown key '" + argument + "'.");
        }
        index += 2;
    }
    return result;
}

// An empty message, as main passes for -h, leaves out the "Error: " line.
std::string usage_text(const std::string& error_message)
{
    std::string text;
    if (!error_message.empty())
        text += "Error: " + error_message + "\n";
    text += "Usage: -l <language>\n\n";
    // The defaults for -p, -a and -rc are written out here and must be changed together with the
    // initial values in CommandLine.
    text += "Options:\n"
            "  -l <voice>        voice of a first text line without set-voice (default: the first one)\n"
            "  -p <port>         TCP port (default 13579)\n"
            "  -a <address>      IPv4 address to listen on (default 0.0.0.0)\n"
            "  -w <port>         also serve HTTP (JSON API and web page) on this port\n"
            "  -t <file>         with -w: /api and /v1 requests need \"Authorization: Bearer <token>\",\n"
            "                    the token being the first line of <file>\n"
            "  -y <port>         also serve the Wyoming protocol (Home Assistant) on this port\n"
            "  -j <requests>     requests synthesised at once (default: twice the cores, at least 2)\n"
            "  -m <MiB>          memory those requests may hold together (default: half the memory)\n"
            "  -c <connections>  open connections at once (default and most: what the descriptor limit\n"
            "                    leaves room for)\n"
            "  -f <seconds>      how long an idle Festival process is kept (default 300)\n"
            "  -i <seconds>      close a line-protocol connection silent this long with no request\n"
            "                    in progress (default: never)\n"
            "  -g <seconds>      when stopping, how long requests in progress may take to finish\n"
            "                    (default 10); those still running then are cut short\n"
            "  -v                log the start and one line per request on standard error\n"
            "  -rf <file>        write random bytes to <file> and exit\n"
            "  -rc <chunks>      with -rf: 16 x <chunks> bytes (default 1024)\n";
    return text;
}

} // namespace tts
