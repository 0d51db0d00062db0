// The command line of tts-client.

#include "client/client_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tts {
namespace {

// Parses `arguments` as the words after the program name.
ClientOptions parse(std::vector<std::string> arguments)
{
    // The program name goes in before any pointer is taken, because inserting moves the strings
    // and may reallocate the vector.
    arguments.insert(arguments.begin(), "tts-client");
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    // Ends argv with a null pointer as main's does; the count passed below comes from `arguments`
    // and so leaves it out.
    argv.push_back(nullptr);
    return parse_client_options(static_cast<int>(arguments.size()), argv.data());
}

TEST(ClientOptions, DefaultsWithoutArguments)
{
    const ClientOptions options = parse({});
    EXPECT_EQ(options.host, "127.0.0.1");
    EXPECT_EQ(options.port, "13579");
    // An option that was not given is nullopt, which differs from one given as an empty string:
    // `-e ""` below expects an emotion that is set and empty.
    EXPECT_EQ(options.voice, std::nullopt);
    EXPECT_EQ(options.emotion, std::nullopt);
    EXPECT_EQ(options.output, "out.wav");
    EXPECT_FALSE(options.list_voices || options.get_voice || options.help);
    EXPECT_TRUE(options.text.empty());
}

TEST(ClientOptions, AcceptedCommandLines)
{
    struct Case {
        std::vector<std::string> arguments;
        ClientOptions expected;
    };
    // Starts from default options and applies one change, so a case names only the fields its
    // command line affects, and the comparisons below also check that the others kept their
    // defaults.
    const auto with = [](auto change) {
        ClientOptions options;
        change(options);
        return options;
    };
    const std::vector<Case> cases = {
        {{"-H", "example.org", "-p", "65535", "Hello", "world."},
         with([](ClientOptions& o) {
             o.host = "example.org";
             // The highest port accepted; 65536 is among the refused command lines.
             o.port = "65535";
             // The words stay separate elements here, in the order given; parsing does not join
             // them.
             o.text = {"Hello", "world."};
         })},
        {{"-v", "slt", "-e", "emo-start:neutral;emo-finish:happiness", "-o", "happy.wav", "Hi"},
         with([](ClientOptions& o) {
             o.voice = "slt";
             o.emotion = "emo-start:neutral;emo-finish:happiness";
             o.output = "happy.wav";
             o.text = {"Hi"};
         })},
        // Options may follow the text; the last of a repeated option wins.
        {{"Hi", "-o", "a.wav", "-o", "b.wav", "there"},
         with([](ClientOptions& o) { o.output = "b.wav"; o.text = {"Hi", "there"}; })},
        {{"--list", "--get-voice"}, with([](ClientOptions& o) { o.list_voices = o.get_voice = true; })},
        {{"--help"}, with([](ClientOptions& o) { o.help = true; })},
        {{"-h"}, with([](ClientOptions& o) { o.help = true; })},
        // A lone "-" and everything after "--" are text.
        {{"-", "--", "-v", "--list"}, with([](ClientOptions& o) { o.text = {"-", "-v", "--list"}; })},
        // Values are taken as they are, even when they look like options or are empty.
        {{"-v", "--list", "-e", ""}, with([](ClientOptions& o) { o.voice = "--list"; o.emotion = ""; })},
        {{"a\rb\\c\"d"}, with([](ClientOptions& o) { o.text = {"a\rb\\c\"d"}; })},
    };
    for (const Case& c : cases) {
        // The brackets make empty arguments and those with blanks visible in a failure: `-e ""`
        // shows as [-e] [].
        std::string line;
        for (const std::string& argument : c.arguments)
            line += " [" + argument + "]";
        SCOPED_TRACE(line);
        const ClientOptions options = parse(c.arguments);
        // Compared field by field so that a failure names the field. A field added to
        // ClientOptions goes unchecked here until it gets its own line.
        EXPECT_EQ(options.host, c.expected.host);
        EXPECT_EQ(options.port, c.expected.port);
        EXPECT_EQ(options.voice, c.expected.voice);
        EXPECT_EQ(options.emotion, c.expected.emotion);
        EXPECT_EQ(options.output, c.expected.output);
        EXPECT_EQ(options.list_voices, c.expected.list_voices);
        EXPECT_EQ(options.get_voice, c.expected.get_voice);
        EXPECT_EQ(options.help, c.expected.help);
        EXPECT_EQ(options.text, c.expected.text);
    }
}

TEST(ClientOptions, RefusedCommandLines)
{
    struct Case {
        std::vector<std::string> arguments;
        // The whole text of the UsageError, not just a part of it.
        std::string message;
    };
    // Ports 0 and 65536 lie just outside the accepted range, and 80x must be refused as a whole
    // rather than read as 80. A line feed is refused wherever it stands, even at the end of a
    // value or after "--", while the carriage return in the accepted cases passes.
    const std::vector<Case> cases = {
        {{"-x"}, "unknown option: -x"},
        {{"--voice", "slt"}, "unknown option: --voice"},
        {{"Hello", "-o"}, "option -o needs a value"},
        {{"-H"}, "option -H needs a value"},
        {{"-p", "0"}, "invalid port: 0"},
        {{"-p", "65536"}, "invalid port: 65536"},
        {{"-p", "80x"}, "invalid port: 80x"},
        {{"-p", "-1"}, "invalid port: -1"},
        {{"-p", ""}, "invalid port: "},
        {{"-v", "a\nb"}, "a voice or emotion request cannot contain a line feed"},
        {{"-e", "emo-start:happiness\n"}, "a voice or emotion request cannot contain a line feed"},
        {{"one", "two\nthree"}, "the text cannot contain a line feed"},
        {{"--", "\n"}, "the text cannot contain a line feed"},
    };
    for (const Case& c : cases) {
        try {
            parse(c.arguments);
            // Reached only when parsing returned normally; the failure is recorded and the
            // remaining cases still run.
            ADD_FAILURE() << "accepted; expected: " << c.message;
        } catch (const UsageError& error) {
            // Only UsageError is caught: another exception type leaves the loop and GoogleTest
            // reports the test as failed.
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

} // namespace
} // namespace tts
