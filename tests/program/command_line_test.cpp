/*
 * Checks the server's command line at two levels. Accepted arguments and defaults go straight
 * through parse_command_line(), and the fields of the result are compared. Refused arguments and
 * the random file mode need the built program, which runs in a temporary folder so that its exit
 * status, error output and written file can be examined. Most tests are tables, with one row for
 * each set of arguments.
 */
#include "program/command_line.h"

#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tts {
namespace {

// Only the beginning of the usage text; the option list that follows is searched separately.
const std::string usage = "Usage: -l <language>\n\n";

// `arguments` leaves out the program name; the other fields are the expected results.
struct ParseCase {
    std::vector<std::string> arguments;
    std::string default_voice;
    std::string random_file;
    std::uint32_t chunk_count;
    bool help;
};

TEST(CommandLine, ParsesOptions)
{
    // The last -l wins and its value is lower-cased, so "Anna" then "BORIS" gives "boris". A key
    // takes the next argument whatever it looks like: after -l, "-h" is a voice name and not a
    // call for help. Keys may start with '/' as well as '-', and what follows -help is not
    // examined. 268435455 is the largest count accepted: at 16 bytes a chunk it makes 4294967280
    // bytes, just below 2^32.
    const std::vector<ParseCase> cases = {
        {{}, "", "", 1024, false},
        {{"-l", "Anna", "-l", "BORIS"}, "boris", "", 1024, false},
        {{"-l", "-h"}, "-h", "", 1024, false},
        {{"/lang", "Demo"}, "demo", "", 1024, false},
        {{"-help", "junk"}, "", "", 1024, true},
        {{"-rc", "+5", "/rf", "out"}, "", "out", 5, false},
        {{"-rc", "10"}, "", "", 10, false},
        {{"-rc", "268435455"}, "", "", 268435455, false},
    };
    for (const ParseCase& c : cases) {
        // The parser expects the program name as the first element, as in argv.
        std::vector<std::string> arguments{"tts-server"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const CommandLine parsed = parse_command_line(arguments);
        EXPECT_EQ(parsed.default_voice, c.default_voice) << testing::PrintToString(c.arguments);
        EXPECT_EQ(parsed.random_file, c.random_file) << testing::PrintToString(c.arguments);
        EXPECT_EQ(parsed.chunk_count, c.chunk_count) << testing::PrintToString(c.arguments);
        EXPECT_EQ(parsed.help, c.help) << testing::PrintToString(c.arguments);
    }
}

TEST(CommandLine, ListenOptions)
{
    const CommandLine parsed = parse_command_line({"tts-server", "-p", "4000", "-a", "127.0.0.1"});
    EXPECT_EQ(parsed.port, 4000);
    EXPECT_EQ(parsed.listen_address, "127.0.0.1");
    const CommandLine defaults = parse_command_line({"tts-server"});
    EXPECT_EQ(defaults.port, 13579);
    EXPECT_EQ(defaults.listen_address, "0.0.0.0");
    EXPECT_FALSE(defaults.http_port);
    EXPECT_TRUE(defaults.token_file.empty());
    const CommandLine http = parse_command_line({"tts-server", "-w", "8080", "-t", "token.txt"});
    EXPECT_EQ(http.http_port, 8080);
    EXPECT_EQ(http.token_file, "token.txt");
    EXPECT_FALSE(defaults.wyoming_port);
    EXPECT_EQ(parse_command_line({"tts-server", "-y", "10200"}).wyoming_port, 10200);
}

TEST(CommandLine, ServingLimitOptions)
{
    // The five numbers all differ, so a value stored in the wrong field shows. A leading '+' is
    // accepted.
    const CommandLine parsed =
        parse_command_line({"tts-server", "-j", "3", "-m", "+512", "-c", "40", "-f", "2", "-i", "600"});
    EXPECT_EQ(parsed.workers, 3U);
    EXPECT_EQ(parsed.memory_budget_mib, 512U);
    EXPECT_EQ(parsed.max_connections, 40U);
    EXPECT_EQ(parsed.festival_idle_seconds, 2U);
    EXPECT_EQ(parsed.connection_idle_seconds, 600U);
    const CommandLine defaults = parse_command_line({"tts-server"});
    // One check covers five fields: a default set in any of them makes the whole expression true.
    EXPECT_FALSE(defaults.workers || defaults.memory_budget_mib || defaults.max_connections ||
                 defaults.festival_idle_seconds || defaults.connection_idle_seconds);
}

struct ProgramCase {
    std::vector<std::string> arguments;
    std::string expected_error; // empty: usage only
};

TEST(CommandLine, ErrorsPrintMessageAndUsageAndExitWithOne)
{
    // Asking for help also exits with one, but prints no error line. Positions count from the
    // first argument after the program name, so "foo" is at 3. Keys are case-sensitive and must
    // match in full, and the first bad one is reported even when -h follows. The numeric rows
    // include values just past a limit, such as 65536 for a port and 268435456 for the chunk
    // count. The last row parses well and fails only when the file is opened.
    const std::vector<ProgramCase> cases = {
        {{"-h"}, ""},
        {{"-l", "ok", "-h"}, ""},
        {{"-l", "x", "foo"}, "Unexpected parameter 'foo' at position 3"},
        {{"-L"}, "Unknown key '-L'."},
        {{"-r"}, "Unknown key '-r'."},
        {{"-rx"}, "Unknown key '-rx'."},
        {{"-x", "-h"}, "Unknown key '-x'."},
        {{"-l"}, "Missing config filename after -l key."},
        {{"-rf"}, "Missing filename after -rf key."},
        {{"-rc"}, "Missing chunk size after -rc key."},
        {{"-rc", "abc"}, "Incorrect number after -rc : 'abc'."},
        {{"-rc", ""}, "Incorrect number after -rc : ''."},
        {{"-rc", "-5"}, "Incorrect number after -rc : '-5'."},
        {{"-rc", "4294967296"}, "Incorrect number after -rc : '4294967296'."},
        {{"-rc", "268435456"}, "Incorrect number after -rc : '268435456'."},
        {{"-p"}, "Missing port number after -p key."},
        {{"-p", "70000"}, "Incorrect number after -p : '70000'."},
        {{"-a"}, "Missing address after -a key."},
        {{"-a", "localhost"}, "Incorrect address after -a : 'localhost'."},
        {{"-w"}, "Missing port number after -w key."},
        {{"-w", "65536"}, "Incorrect number after -w : '65536'."},
        {{"-t"}, "Missing filename after -t key."},
        {{"-y"}, "Missing port number after -y key."},
        {{"-y", "1e4"}, "Incorrect number after -y : '1e4'."},
        {{"-j"}, "Missing request count after -j key."},
        {{"-j", "0"}, "Incorrect number after -j : '0'."},
        {{"-m", "1.5"}, "Incorrect number after -m : '1.5'."},
        {{"-c", "-3"}, "Incorrect number after -c : '-3'."},
        {{"-rf", "no-such-dir/out.data"}, "Can't open output file"},
    };
    test::TempDir directory;
    for (const ProgramCase& c : cases) {
        const test::ProcessResult result = test::run_process(TTS_SERVER_PATH, c.arguments, directory.path());
        EXPECT_EQ(result.exit_status, 1) << testing::PrintToString(c.arguments);
        const std::string expected = c.expected_error.empty() ? usage : "Error: " + c.expected_error + "\n" + usage;
        EXPECT_TRUE(result.standard_error.starts_with(expected))
            << testing::PrintToString(c.arguments) << "\n" << result.standard_error;
        // The full option list must appear after every error, whichever key caused it.
        for (const char* option : {"-j <requests>", "-m <MiB>", "-c <connections>", "-w <port>", "-t <file>", "-y <port>"})
            EXPECT_NE(result.standard_error.find(option), std::string::npos) << option;
    }
}

struct RandomFileCase {
    std::vector<std::string> arguments;
    std::uintmax_t size;
};

TEST(CommandLine, RandomFileModeWritesRandomBytes)
{
    // A chunk is 16 bytes: 65 chunks make 1040, and the default 1024 make 16384. A count of 0
    // still writes 1024 bytes, as much as 64 chunks.
    const std::vector<RandomFileCase> cases = {
        {{"-rf", "a.data"}, 16384},
        {{"-rf", "a.data", "-rc", "64"}, 1024},
        {{"-rf", "a.data", "-rc", "65"}, 1040},
        {{"-rf", "a.data", "-rc", "0"}, 1024},
        {{"-rc", "+100", "/rf", "a.data"}, 1600},
        {{"-l", "voice", "-rf", "a.data"}, 16384},
    };
    // All rows write the same a.data in one folder, so going from 16384 bytes to 1024 also shows
    // that an existing file is cut to the new size.
    test::TempDir directory;
    for (const RandomFileCase& c : cases) {
        const test::ProcessResult result = test::run_process(TTS_SERVER_PATH, c.arguments, directory.path());
        EXPECT_EQ(result.exit_status, 0) << testing::PrintToString(c.arguments);
        EXPECT_EQ(result.standard_error, "");
        EXPECT_EQ(std::filesystem::file_size(directory.path() / "a.data"), c.size)
            << testing::PrintToString(c.arguments);
    }
}

TEST(CommandLine, RandomFilesDifferAndUseEveryByteValue)
{
    test::TempDir directory;
    // Without both files the comparisons mean nothing, so a failed run ends the test here.
    ASSERT_EQ(test::run_process(TTS_SERVER_PATH, {"-rf", "a.data"}, directory.path()).exit_status, 0);
    ASSERT_EQ(test::run_process(TTS_SERVER_PATH, {"-rf", "b.data"}, directory.path()).exit_status, 0);
    const std::string a = test::read_file(directory.path() / "a.data");
    const std::string b = test::read_file(directory.path() / "b.data");
    EXPECT_NE(a, b);
    std::array<int, 256> seen{};
    // The byte must be unsigned: as a signed char, values from 128 up would become negative
    // indexes.
    for (unsigned char byte : a)
        ++seen[byte];
    // 16384 random bytes: each value is expected 64 times, so a missing one means no randomness.
    for (int count : seen)
        EXPECT_GT(count, 0);
}

} // namespace
} // namespace tts
