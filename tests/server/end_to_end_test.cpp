// Text to speech end to end: the real server process with Debian's Festival and the slt
// voice, driven through tts-client and over raw sockets. Every test case is named
// "EndToEnd.*" so that `ctest -R '^EndToEnd\.'` or `-E` selects the tests that need Festival.

#include "audio/wave_file_reader.h"
#include "support/process_probe.h"
#include "support/protocol_client.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <sstream>

namespace tts {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr int wave_rate = 16000;
// The demo voice's own rate, which a file without samples keeps: nothing is converted.
constexpr int demo_voice_rate = 32000;
constexpr const char* hello = "Hello world.";
constexpr const char* sentence = "The quick brown fox jumps over the lazy dog near the river bank.";

// Lowest and highest pitch searched for; the slt voice speaks at about 160 to 200 Hz.
constexpr int min_f0_hz = 70;
constexpr int max_f0_hz = 400;
// How long a Festival child may take to start or end after its connection did.
constexpr std::chrono::seconds children_limit{5};

double seconds(const test::DecodedWave& wave) { return static_cast<double>(wave.samples.size()) / wave_rate; }

// Median fundamental frequency of the voiced frames, from the normalized autocorrelation of
// 40 ms frames every 10 ms; a frame is voiced when it is loud and its best lag correlates
// strongly. Zero when no frame is voiced.
double median_f0(const std::vector<std::int16_t>& samples)
{
    constexpr std::size_t frame = wave_rate / 25;
    constexpr std::size_t hop = wave_rate / 100;
    constexpr std::size_t min_lag = wave_rate / max_f0_hz;
    constexpr std::size_t max_lag = wave_rate / min_f0_hz;
    constexpr double min_rms = 300.0;
    constexpr double min_correlation = 0.8;

    std::vector<double> f0s;
    for (std::size_t start = 0; start + frame + max_lag <= samples.size(); start += hop) {
        const std::int16_t* x = samples.data() + start;
        double energy = 0;
        for (std::size_t i = 0; i < frame; ++i)
            energy += double(x[i]) * x[i];
        if (std::sqrt(energy / frame) < min_rms)
            continue;
        double best = 0;
        std::size_t best_lag = 0;
        for (std::size_t lag = min_lag; lag <= max_lag; ++lag) {
            double cross = 0;
            double shifted = 0;
            for (std::size_t i = 0; i < frame; ++i) {
                cross += double(x[i]) * x[i + lag];
                shifted += double(x[i + lag]) * x[i + lag];
            }
            const double correlation = cross / std::sqrt(energy * shifted + 1.0);
            if (correlation > best) {
                best = correlation;
                best_lag = lag;
            }
        }
        if (best >= min_correlation)
            f0s.push_back(double(wave_rate) / double(best_lag));
    }
    if (f0s.empty())
        return 0;
    std::nth_element(f0s.begin(), f0s.begin() + f0s.size() / 2, f0s.end());
    return f0s[f0s.size() / 2];
}

double semitones(double from_hz, double to_hz) { return 12.0 * std::log2(to_hz / from_hz); }

// Fails unless `wave` is a 16 kHz mono 16-bit PCM WAVE file (at the voice's rate when empty).
void expect_speech_format(const test::DecodedWave& wave)
{
    EXPECT_EQ(wave.info.samplerate, wave.samples.empty() ? demo_voice_rate : wave_rate);
    EXPECT_EQ(wave.info.channels, 1);
    EXPECT_EQ(wave.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
}

// Waits up to `children_limit` for the server to have `expected` children; returns the last ones seen.
std::vector<pid_t> await_children(pid_t server, std::size_t expected)
{
    std::vector<pid_t> children;
    test::eventually(
        [&] {
            children = test::child_processes(server);
            return children.size() == expected;
        },
        children_limit);
    return children;
}

class EndToEnd : public testing::Test {
protected:
    // A runtime folder from the demo script: config.cf for "slt" and "ona", random bits
    // files and links to Debian's Festival.
    void SetUp() override
    {
        ::setenv("TTS_SERVER", TTS_SERVER_PATH, 1);
        const test::ProcessResult setup = test::run_process(
            "/bin/bash", {TTS_SOURCE_DIR "/scripts/setup-demo.sh", directory.path().string()},
            directory.path());
        ASSERT_EQ(setup.exit_status, 0) << setup.standard_error;
    }

    fs::path file(const std::string& name) const { return directory.path() / name; }

    // Runs tts-client against `server` in the runtime folder with `arguments` after "-p <port>".
    test::ProcessResult client(const test::ServerProcess& server, std::vector<std::string> arguments) const
    {
        arguments.insert(arguments.begin(), {"-p", std::to_string(server.port())});
        return test::run_process(TTS_CLIENT_PATH, arguments, directory.path());
    }

    // Runs tts-client with `input` as its standard input.
    test::ProcessResult client_with_input(const test::ServerProcess& server,
                                          std::vector<std::string> arguments, const std::string& input) const
    {
        test::write_file(file("input.txt"), input);
        arguments.insert(arguments.begin(), {"-c", "exec \"$0\" \"$@\" < input.txt", TTS_CLIENT_PATH, "-p",
                                             std::to_string(server.port())});
        return test::run_process("/bin/sh", arguments, directory.path());
    }

    // Adds an emotion entry (and its random bits file) to the demo voice.
    void add_emotion(const std::string& start, const std::string& finish, double f0_start, double f0_finish,
                     double speed_start, double speed_finish) const
    {
        std::string config = test::read_file(file("config.cf"));
        std::ostringstream entry;
        entry << "    emotion\n    {\n        emo_start " << start << "\n        emo_finish " << finish
              << "\n        f0_start " << f0_start << "\n        f0_finish " << f0_finish
              << "\n        speed_start " << speed_start << "\n        speed_finish " << speed_finish
              << "\n    }\n";
        // Before the closing brace of the first voice entry, the English "slt".
        config.insert(config.find("\n}\n") + 1, entry.str());
        test::write_file(file("config.cf"), config);
        const test::ProcessResult bits = test::run_process(
            TTS_SERVER_PATH, {"-rf", "random." + start + "-" + finish + ".data"}, directory.path());
        ASSERT_EQ(bits.exit_status, 0) << bits.standard_error;
    }

    // Replaces every random bits file by zero bits of the same size: no state is lengthened
    // by chance, so durations follow the speed profiles alone.
    void clear_random_bits() const
    {
        for (const fs::directory_entry& entry : fs::directory_iterator(directory.path())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("random.") && name.ends_with(".data"))
                test::write_file(entry.path(), std::string(entry.file_size(), '\0'));
        }
    }

    test::TempDir directory;
};

TEST_F(EndToEnd, ClientSavesTheSpokenText)
{
    test::ServerProcess server(directory.path());
    const test::ProcessResult result = client(server, {"-o", "hello.wav", hello});
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;

    const std::string bytes = test::read_file(file("hello.wav"));
    const test::DecodedWave wave = test::decode_wave(bytes);
    expect_speech_format(wave);
    EXPECT_EQ(wave.title, hello);
    EXPECT_EQ(wave.comment, "");
    // Two words with the leading and trailing pauses.
    EXPECT_GT(seconds(wave), 0.6);
    EXPECT_LT(seconds(wave), 2.5);
    EXPECT_GT(median_f0(wave.samples), 120.0);

    // The client stores exactly the bytes announced by "ok N".
    test::ProtocolClient raw = server.connect();
    EXPECT_EQ(raw.request_sound(hello), bytes);
}

TEST_F(EndToEnd, ClientReportsServerErrors)
{
    test::ServerProcess server(directory.path());
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"-v", "nobody", "-o", "never.wav", hello}, "error Unknown voice\n"},
        {{"-o", "never.wav", "\xff"}, "error Exception. Detail: Invalid UTF-8\n"},
        {{"-o", "never.wav", "-e", "emo-start:happiness", std::string(16385, 'a')},
         "error Exception. Detail: Text too long (at most 16384 bytes)\n"},
    };
    for (const Case& c : cases) {
        const test::ProcessResult result = client(server, c.arguments);
        EXPECT_NE(result.exit_status, 0) << c.message;
        EXPECT_EQ(result.standard_error, c.message);
    }
    EXPECT_FALSE(fs::exists(file("never.wav")));
}

TEST_F(EndToEnd, ClientSpeaksEveryInputLine)
{
    test::ServerProcess server(directory.path());
    const test::ProcessResult result =
        client_with_input(server, {"-o", "line.wav"}, std::string(hello) + "\n\n\xff\nGood bye.\n");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_error, "error Exception. Detail: Invalid UTF-8\n");

    const test::DecodedWave first = test::decode_wave(test::read_file(file("line-1.wav")));
    expect_speech_format(first);
    EXPECT_EQ(first.title, hello);
    EXPECT_GT(seconds(first), 0.6);

    const test::DecodedWave empty = test::decode_wave(test::read_file(file("line-2.wav")));
    expect_speech_format(empty);
    EXPECT_EQ(empty.info.frames, 0);
    EXPECT_TRUE(empty.samples.empty());

    EXPECT_FALSE(fs::exists(file("line-3.wav")));
    const test::DecodedWave last = test::decode_wave(test::read_file(file("line-4.wav")));
    EXPECT_EQ(last.title, "Good bye.");
    EXPECT_GT(seconds(last), 0.4);
}

TEST_F(EndToEnd, EmotionRequestBendsPitchAndTiming)
{
    struct Case {
        std::string request;
        double min_semitones; // median pitch change against the neutral rendering
        double max_semitones;
        double min_duration_factor;
        double max_duration_factor;
    };
    // The demo voice: neutral to happiness rises from 0 to 3 semitones and speeds up to 0.9;
    // boredom to neutral starts 2 semitones low and 1.15 times as long. State durations are
    // rounded to whole frames, which takes away part of the speed change.
    const std::vector<Case> cases = {
        {"emo-start:neutral;emo-finish:happiness", 0.5, 3.0, 0.9, 0.995},
        {"emo-start:boredom;emo-finish:neutral", -2.0, -0.3, 1.01, 1.12},
    };
    clear_random_bits();
    test::ServerProcess server(directory.path());
    test::ProtocolClient connection = server.connect();
    const test::DecodedWave neutral = test::decode_wave(connection.request_sound(sentence));
    const double neutral_f0 = median_f0(neutral.samples);
    ASSERT_GT(neutral_f0, 0.0);

    for (const Case& c : cases) {
        const test::DecodedWave bent =
            test::decode_wave(connection.request_sound(c.request + "@" + sentence));
        expect_speech_format(bent);
        EXPECT_EQ(bent.title, sentence);
        EXPECT_EQ(bent.comment, c.request);
        const double shift = semitones(neutral_f0, median_f0(bent.samples));
        EXPECT_GE(shift, c.min_semitones) << c.request;
        EXPECT_LE(shift, c.max_semitones) << c.request;
        const double factor = double(bent.samples.size()) / double(neutral.samples.size());
        EXPECT_GE(factor, c.min_duration_factor) << c.request;
        EXPECT_LE(factor, c.max_duration_factor) << c.request;
    }
}

TEST_F(EndToEnd, SpeedTwoProfileDoublesTheDuration)
{
    add_emotion("boredom", "boredom", 0.0, 0.0, 2.0, 2.0);
    clear_random_bits();
    test::ServerProcess server(directory.path());
    test::ProtocolClient connection = server.connect();
    const test::DecodedWave normal = test::decode_wave(connection.request_sound(sentence));
    const std::string request = "emo-start:boredom;emo-finish:boredom@";
    const test::DecodedWave slow = test::decode_wave(connection.request_sound(request + sentence));
    const double factor = double(slow.samples.size()) / double(normal.samples.size());
    EXPECT_GT(factor, 1.9);
    EXPECT_LT(factor, 2.1);
    // Longer states, the same pitch.
    EXPECT_LT(std::abs(semitones(median_f0(normal.samples), median_f0(slow.samples))), 0.5);
}

TEST_F(EndToEnd, SeveralSentencesInOneLineAreAllSpoken)
{
    const std::vector<std::string> sentences = {"The sun is shining.", "Are you coming with us?",
                                                "We leave at noon!"};
    test::ServerProcess server(directory.path());
    test::ProtocolClient connection = server.connect();
    double separate = 0;
    std::string line;
    for (const std::string& one : sentences) {
        separate += seconds(test::decode_wave(connection.request_sound(one)));
        line += (line.empty() ? "" : " ") + one;
    }
    const test::DecodedWave together = test::decode_wave(connection.request_sound(line));
    EXPECT_EQ(together.title, line);
    // One utterance drops the pauses between the separate files but keeps every word.
    EXPECT_GT(seconds(together), 0.75 * separate);
    EXPECT_LT(seconds(together), 1.25 * separate);
}

TEST_F(EndToEnd, EmptyLineAnswersAWaveWithoutSamples)
{
    test::ServerProcess server(directory.path());
    test::ProtocolClient connection = server.connect();
    for (const std::string line : {"", "emo-start:neutral;emo-finish:happiness@"}) {
        SCOPED_TRACE(line);
        const test::DecodedWave wave = test::decode_wave(connection.request_sound(line));
        expect_speech_format(wave);
        EXPECT_EQ(wave.info.frames, 0) << line;
    }
    EXPECT_EQ(connection.request_line("get-voice"), "ok slt\n");
}

TEST_F(EndToEnd, TextNeverRunsAsFestivalCode)
{
    const std::vector<std::string> texts = {
        "a\") (system \"touch injected\") (\"",
        "a\\\") (system \"touch injected\") (\"",
        "a\\\\\") (system \"touch injected\") (\"",
        "ends in a backslash \\",
        "a\") (quit) (\"",
        "a\r\") (system \"touch injected\")\r(\"",
        "a\0\") (system \"touch injected\") (\""s,
        "nul \0 in the middle\\"s,
        "#.(system \"touch injected\")",
        "(system \"touch injected\")",
        "\"",
    };
    // Room for a spare beside the two warm processes, whatever the number of cores.
    test::ServerProcess server(directory.path(), {"-j", "4"});
    test::ProtocolClient connection = server.connect();
    connection.request_sound(hello);
    // slt's warm process, the spare started when the first request took it, and ona's.
    const std::vector<pid_t> festival = await_children(server.pid(), 3);
    ASSERT_EQ(festival.size(), 3u);
    const fs::path festival_directory = fs::read_symlink("/proc/" + std::to_string(festival[0]) + "/cwd");

    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const test::DecodedWave wave = test::decode_wave(connection.request_sound(text));
        expect_speech_format(wave);
        if (text.find('\0') == std::string::npos) {
            EXPECT_EQ(wave.title, text);
        }
        // Every word is spoken, those after a quote or a NUL byte too.
        if (text.find("injected") != std::string::npos) {
            EXPECT_GT(seconds(wave), 1.0);
        }
    }
    // The same Festival children answered every text: none of them ended or restarted one.
    EXPECT_EQ(test::child_processes(server.pid()), festival);
    for (const fs::path& place : {directory.path(), directory.path() / "festival", festival_directory})
        EXPECT_FALSE(fs::exists(place / "injected")) << place;
}

TEST_F(EndToEnd, FestivalProcessesAreWarmSharedAndQuitWhenIdleDownToOnePerScript)
{
    const auto sorted = [](std::vector<pid_t> pids) {
        std::sort(pids.begin(), pids.end());
        return pids;
    };
    test::ServerProcess server(directory.path(), {"-j", "3", "-f", "3"});
    // Before any request: one process for each of the configuration's two scripts.
    const std::vector<pid_t> warm = sorted(await_children(server.pid(), 2));
    ASSERT_EQ(warm.size(), 2u);
    std::optional<test::ProtocolClient> first = server.connect();
    std::optional<test::ProtocolClient> second = server.connect();
    first->request_sound(hello);
    second->request_sound(hello);
    // The warm slt process answered; taking it started a spare.
    const std::vector<pid_t> pool = sorted(await_children(server.pid(), 3));
    ASSERT_EQ(pool.size(), 3u);
    for (const pid_t pid : warm)
        EXPECT_TRUE(std::binary_search(pool.begin(), pool.end(), pid)) << pid;

    // Connections come and go; the processes stay and serve the next ones.
    first.reset();
    second.reset();
    for (int round = 0; round < 3; ++round)
        server.connect().request_sound(hello);
    EXPECT_EQ(sorted(test::child_processes(server.pid())), pool);

    // Left idle past the limit, the pool goes down to one process per script: the slt
    // process idle longest quits (the warm one or the spare, whichever served last stays)
    // and ona's stays. The next request is answered by a kept process (and taking it
    // starts a spare again).
    std::vector<pid_t> kept;
    EXPECT_TRUE(test::eventually(
        [&] {
            kept = sorted(test::child_processes(server.pid()));
            return kept.size() == 2;
        },
        2 * children_limit));
    for (const pid_t pid : kept)
        EXPECT_TRUE(std::binary_search(pool.begin(), pool.end(), pid)) << pid;
    EXPECT_TRUE(std::ranges::any_of(kept, [&](pid_t pid) { return std::ranges::binary_search(warm, pid); }));
    test::ProtocolClient later = server.connect();
    expect_speech_format(test::decode_wave(later.request_sound(hello)));
    const std::vector<pid_t> after = sorted(await_children(server.pid(), 3));
    for (const pid_t pid : kept)
        EXPECT_TRUE(std::binary_search(after.begin(), after.end(), pid)) << pid;
    EXPECT_TRUE(server.running());
}

} // namespace
} // namespace tts
