/*
 * Turns the command line into a ClientOptions value, or throws UsageError with the reason. One
 * pass sorts the arguments into options and text; line feeds are looked for afterwards, once the
 * final values are known. The port is checked as a number but kept as text.
 */
#include "client/client_options.h"

#include <charconv>
#include <cstdint>
#include <string_view>

namespace tts {

namespace {

std::string checked_port(std::string_view text)
{
    std::uint16_t port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // The 16-bit type makes 65536 an error, the end test refuses "80x", and an empty text fails to
    // parse. Zero parses, so it needs its own test.
    if (error != std::errc{} || end != text.data() + text.size() || port == 0)
        throw UsageError("invalid port: " + std::string(text));
    return std::string(text);
}

} // namespace

ClientOptions parse_client_options(int argc, char** argv)
{
    ClientOptions options;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // The size test comes before front(), which an empty argument does not have. It also makes
        // a lone "-" a text argument.
        if (options_ended || argument.size() < 2 || argument.front() != '-') {
            options.text.emplace_back(argument);
            continue;
        }
        if (argument == "--") {
            options_ended = true;
        } else if (argument == "-h" || argument == "--help") {
            // Parsing goes on after this, so a bad option later on the line still throws.
            options.help = true;
        } else if (argument == "--list") {
            options.list_voices = true;
        } else if (argument == "--get-voice") {
            options.get_voice = true;
        } else if (argument == "-H" || argument == "-p" || argument == "-v" || argument == "-e"
            || argument == "-o") {
            if (i + 1 == argc)
                throw UsageError("option " + std::string(argument) + " needs a value");
            // The next argument is taken whatever it looks like: "-v --list" asks for a voice
            // named "--list". When an option is repeated, the last value wins.
            const std::string value = argv[++i];
            switch (argument[1]) {
            case 'H': options.host = value; break;
            case 'p': options.port = checked_port(value); break;
            case 'v': options.voice = value; break;
            case 'e': options.emotion = value; break;
            // Only -o is left here, since the condition above lets in just five options. A new one
            // needs adding there and as a case here.
            default: options.output = value; break;
            }
        } else {
            throw UsageError("unknown option: " + std::string(argument));
        }
    }
    for (const auto* value : {&options.voice, &options.emotion}) {
        if (*value && value->value().find('\n') != std::string::npos)
            throw UsageError("a voice or emotion request cannot contain a line feed");
    }
    for (const auto& word : options.text) {
        if (word.find('\n') != std::string::npos)
            throw UsageError("the text cannot contain a line feed");
    }
    return options;
}

std::string client_usage(const std::string& program)
{
    // The defaults quoted here are written out by hand and must be kept in step with the
    // initialisers in ClientOptions.
    return "Usage: " + program
        + " [-H host] [-p port] [-v voice] [-e emotion-request] [-o out.wav] [text...]\n"
        "       " + program + " [-H host] [-p port] [-v voice] --list | --get-voice\n"
        "\n"
        "Sends text to the speech synthesis server and saves the answers as WAVE files.\n"
        "\n"
        "  -H host             server address (default 127.0.0.1)\n"
        "  -p port             server port (default 13579)\n"
        "  -v voice            select this voice first\n"
        "  -e emotion-request  put \"<emotion-request>@\" before every text\n"
        "  -o out.wav          output file (default out.wav)\n"
        "  --list              print the server's voice list\n"
        "  --get-voice         print the connection's voice\n"
        "  -h, --help          show this text\n"
        "\n"
        "The text arguments, joined by spaces, are one request written to the output file.\n"
        "Without text arguments (and without --list or --get-voice) every line of standard\n"
        "input is one request, written to <stem>-1<ext>, <stem>-2<ext>, ... next to the output file.\n";
}

} // namespace tts
