/*
 * Checks how the module's configuration text and the server URL in it are read.
 * parse_module_config goes through the text line by line and resolves a relative token file
 * against the folder it is given. Its errors are ConfigError with a message for the user, while
 * parse_server_url splits a URL into host, port and path prefix and throws std::invalid_argument.
 */
#include "speechd_module/module_config.h"
#include "speechd_module/server_endpoint.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace tts::speechd {
namespace {

TEST(ModuleConfig, ReadsSpeechDispatchersFormat)
{
    // The process id keeps test processes running at the same time out of each other's folder.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("sd-tts-config-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "token") << "s3cret\n";
    const ModuleConfig config = parse_module_config(
        "# comment\n"
        "TtsServerUrl \"http://tts.local:8080/base\"  # where\n"
        "TtsTokenFile token\n"
        "AddVoice \"en\" \"FEMALE1\" \"slt\"\n"
        "AddVoice \"ca\" \"female1\" \"ona\"\n"
        "\n"
        "DefaultVoice \"slt\"\n"
        "Debug 0\n",
        folder);
    // The folder can go before the checks because the configuration holds the token's text, not
    // its path.
    std::filesystem::remove_all(folder);
    EXPECT_EQ(config.server_url, "http://tts.local:8080/base");
    EXPECT_EQ(config.token, "s3cret");
    ASSERT_EQ(config.voices.size(), 2u);
    EXPECT_EQ(config.voices[0].language, "en");
    // The symbolic name is lowered, so "FEMALE1" in the file matches "female1".
    EXPECT_EQ(config.voices[0].symbolic, "female1");
    EXPECT_EQ(config.voices[1].server_voice, "ona");
    EXPECT_EQ(config.default_voice, "slt");
    // An unknown line is kept for the caller rather than refused; the comment and the blank line
    // are not listed.
    EXPECT_EQ(config.ignored_lines, std::vector<std::string>{"Debug 0"});
    EXPECT_EQ(parse_module_config("", folder).server_url, default_server_url);
}

TEST(ModuleConfig, ErrorsNameTheLine)
{
    // Other exception types pass through and fail the test.
    const auto error_of = [](const std::string& text) {
        try {
            parse_module_config(text, "/nonexistent");
        } catch (const ConfigError& error) {
            return std::string(error.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(error_of("\nAddVoice \"en\" \"male1\"\n"), "line 2: AddVoice takes 3 values");
    EXPECT_EQ(error_of("TtsServerUrl \"http://x\n"), "line 1: a quote without its end");
    EXPECT_EQ(error_of("TtsTokenFile missing\n"), "cannot read the token file /nonexistent/missing");
}

TEST(ServerUrl, HostPortAndPrefix)
{
    struct Case {
        std::string url, host, port, prefix;
    };
    // Port 80 is the default, a closing slash is dropped from the prefix, and an IPv6 host loses
    // its brackets.
    for (const Case& c : std::vector<Case>{{"http://127.0.0.1:59125", "127.0.0.1", "59125", ""},
                                           {"http://tts.local/", "tts.local", "80", ""},
                                           {"http://[::1]:8080/tts/", "::1", "8080", "/tts"}}) {
        const ServerEndpoint endpoint = parse_server_url(c.url);
        EXPECT_EQ(endpoint.host, c.host) << c.url;
        EXPECT_EQ(endpoint.port, c.port) << c.url;
        EXPECT_EQ(endpoint.path_prefix, c.prefix) << c.url;
    }
    // In turn: another scheme, no scheme, an empty host, and a bracket left open.
    for (const std::string bad : {"https://x:1", "x:1", "http://:80", "http://[::1:80"})
        EXPECT_THROW(parse_server_url(bad), std::invalid_argument) << bad;
}

} // namespace
} // namespace tts::speechd
