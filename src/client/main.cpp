// tts-client: sends text to the speech synthesis server and saves the WAVE answers.

#include "client/client_options.h"
#include "client/output_files.h"
#include "client/response_reader.h"
#include "client/server_session.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int exit_failure = 1;
// Kept apart from exit_failure so that a script can tell a bad command line from a failed request.
constexpr int exit_usage = 2;

std::string joined(const std::vector<std::string>& words)
{
    std::string text;
    for (const auto& word : words) {
        // Tests the text so far, not the position, so empty words at the start add no space.
        if (!text.empty())
            text += ' ';
        text += word;
    }
    return text;
}

// An emotion of "sad" and the text "hi" give "sad@hi".
std::string request_line(const tts::ClientOptions& options, const std::string& text)
{
    return options.emotion ? *options.emotion + "@" + text : text;
}

// Speaks every line of standard input into a numbered file. A line the server refuses is
// reported and the rest are still spoken; returns whether all succeeded.
bool speak_input_lines(tts::ServerSession& session, const tts::ClientOptions& options)
{
    bool all_spoken = true;
    std::size_t number = 0;
    for (std::string line; std::getline(std::cin, line);) {
        const auto path = tts::numbered_output_path(options.output, ++number);
        try {
            // The answer is complete before the file is opened, so a refused line creates no file.
            // An error other than ServerError, such as a failed write, leaves the loop and ends
            // the run.
            tts::write_output_file(path, session.synthesize(request_line(options, line)));
        } catch (const tts::ServerError& e) {
            std::cerr << e.what() << '\n';
            all_spoken = false;
        }
    }
    return all_spoken;
}

int run(const tts::ClientOptions& options)
{
    tts::ServerSession session(options.host, options.port);
    // Comes first so that the queries and the speech below use the chosen voice.
    if (options.voice)
        session.set_voice(*options.voice);
    if (options.list_voices)
        std::cout << session.command("voice-list") << '\n';
    if (options.get_voice)
        std::cout << session.command("get-voice") << '\n';

    if (!options.text.empty()) {
        const std::string request = request_line(options, joined(options.text));
        tts::write_output_file(options.output, session.synthesize(request));
        return EXIT_SUCCESS;
    }
    // Without this return, a bare query would go on to wait for standard input.
    if (options.list_voices || options.get_voice)
        return EXIT_SUCCESS;
    return speak_input_lines(session, options) ? EXIT_SUCCESS : exit_failure;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string program = argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "tts-client";
    tts::ClientOptions options;
    try {
        options = tts::parse_client_options(argc, argv);
    } catch (const tts::UsageError& e) {
        std::cerr << program << ": " << e.what() << '\n' << tts::client_usage(program);
        return exit_usage;
    }
    // Answered before any connection is made, so help works without a server.
    if (options.help) {
        std::cout << tts::client_usage(program);
        return EXIT_SUCCESS;
    }
    try {
        // A ServerError is printed as it stands, while other errors get the program's name in
        // front.
        return run(options);
    } catch (const tts::ServerError& e) {
        std::cerr << e.what() << '\n';
    } catch (const std::exception& e) {
        std::cerr << program << ": " << e.what() << '\n';
    }
    return exit_failure;
}
