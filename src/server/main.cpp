// The synthesis server: serves text-to-speech requests over TCP, or, with "-rf",
// writes a file of random bytes.

#include "server/command_line.h"
#include "server/random_file.h"
#include "server/server_settings.h"
#include "server/settings_search.h"
#include "server/synthesis_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <clocale>
#include <csignal>
#include <iostream>

namespace {

// Character classification follows a single-byte Cyrillic code page when the system has
// one; every other category, numbers above all, stays "C" so that voice files' numbers
// are read with a decimal point.
constexpr const char* character_locale = "ru_RU.CP1251";

int print_usage(const std::string& error_message)
{
    std::cerr << tts::usage_text(error_message);
    return 1;
}

int run_random_file_mode(const tts::CommandLine& command_line)
{
    try {
        tts::write_random_file(command_line.random_file, command_line.chunk_count);
    } catch (const tts::RandomFileOpenError& error) {
        return print_usage(error.what());
    } catch (const std::exception& error) {
        std::cerr << "Exception: " << error.what() << "\n";
        return 1;
    }
    return 0;
}

int run_server_mode(const tts::CommandLine& command_line, const std::string& invocation_path)
{
    tts::ServerSettings settings;
    settings.default_voice = command_line.default_voice;
    settings.config_path = tts::locate_beside_program("config.cf", invocation_path);
    settings.festival_dir = tts::locate_beside_program("festival", invocation_path);
    settings.listen_address = command_line.listen_address;
    settings.port = command_line.port;
    try {
        boost::asio::io_context io;
        tts::SynthesisServer server(io, settings);
        // SIGTERM or SIGINT ends the server cleanly: the loop stops, and destroying the
        // io_context destroys the pending operations and with them the connections they
        // own, whose Festival children are told to quit.
        boost::asio::signal_set stop_signals(io, SIGTERM, SIGINT);
        stop_signals.async_wait([&io](const boost::system::error_code&, int) { io.stop(); });
        io.run();
    } catch (const std::exception& error) {
        std::cerr << "Exception: " << error.what() << "\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_CTYPE, character_locale);
    // A client that vanishes mid-answer must never end the server.
    std::signal(SIGPIPE, SIG_IGN);

    const std::vector<std::string> arguments(argv, argv + argc);
    tts::CommandLine command_line;
    try {
        command_line = tts::parse_command_line(arguments);
    } catch (const tts::CommandLineError& error) {
        return print_usage(error.what());
    }
    if (command_line.help)
        return print_usage({});
    if (!command_line.random_file.empty())
        return run_random_file_mode(command_line);
    return run_server_mode(command_line, arguments.empty() ? std::string() : arguments[0]);
}
