// The Catalan demo voice "ona" end to end: the real server in a runtime folder made by
// scripts/setup-demo.sh, Debian's Festival with festival-ca's front end, against
// Festival's own rendering with the same voice.

#include "audio/wave_file_reader.h"
#include "support/protocol_client.h"
#include "support/temp_dir.h"
#include "transcription/festival_encoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tts {
namespace {

namespace fs = std::filesystem;

const fs::path ona_voice = "/usr/share/festival/voices/catalan/upc_ca_ona_hts";
const fs::path catalan_front_end = "/usr/share/festival/upc_catalan";
constexpr int ona_rate = 16000;
// Every accented letter of Catalan in one sentence, and the geminate l.
constexpr const char* catalan_sentence =
    "Això és la plaça: què hi fa el camí, la veïna i la cançó? Únic pingüí de la cel·la.";
// How far the server's sample count may lie from Festival's own rendering of the text.
constexpr double length_tolerance = 0.02;

class OnaVoice : public testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(ona_voice) || !fs::exists(catalan_front_end))
            GTEST_SKIP() << "festival-ca and festvox-ca-ona-hts are not installed";
        ::setenv("TTS_SERVER", TTS_SERVER_PATH, 1);
        const test::ProcessResult setup = test::run_process(
            "/bin/bash", {TTS_SOURCE_DIR "/scripts/setup-demo.sh", directory.path().string()},
            directory.path());
        ASSERT_EQ(setup.exit_status, 0) << setup.standard_error;
    }

    fs::path file(const std::string& name) const { return directory.path() / name; }

    // Replaces every random bits file by zero bits of the same size: no state is lengthened
    // by chance, so durations are those of the voice's models, as in Festival.
    void clear_random_bits() const
    {
        for (const fs::directory_entry& entry : fs::directory_iterator(directory.path())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("random.") && name.ends_with(".data"))
                test::write_file(entry.path(), std::string(entry.file_size(), '\0'));
        }
    }

    // Festival's own rendering of `text` with the ona voice, through its HTS module.
    test::DecodedWave festival_rendering(const std::string& text) const
    {
        const fs::path script = file("render.scm");
        const fs::path wave = file("festival.wav");
        test::write_file(script, "(voice_upc_ca_ona_hts)\n"
                                 "(utt.save.wave (utt.synth (eval (list 'Utterance 'Text \"" +
                                     festival_text(text, FestivalEncoding::iso_8859_15) + "\"))) \"" +
                                     wave.string() + "\" 'riff)\n");
        const test::ProcessResult festival =
            test::run_process("/usr/bin/festival", {"--pipe", script.string()}, directory.path());
        EXPECT_EQ(festival.exit_status, 0) << festival.standard_error;
        return test::decode_wave(test::read_file(wave));
    }

    test::TempDir directory;
};

TEST_F(OnaVoice, ListedAfterTheDefaultEnglishVoice)
{
    test::ServerProcess server(directory.path());
    test::ProtocolClient connection = server.connect();
    EXPECT_EQ(connection.request_line("voice-list"), "ok slt;ona\n");
    connection.request_sound("Hello.");
    EXPECT_EQ(connection.request_line("get-voice"), "ok slt\n");

    const test::ProcessResult list = test::run_process(
        "/bin/sh", {"-c", "exec \"$0\" -p \"$1\" --list > list.txt", TTS_CLIENT_PATH, std::to_string(server.port())},
        directory.path());
    ASSERT_EQ(list.exit_status, 0) << list.standard_error;
    EXPECT_EQ(test::read_file(file("list.txt")), "slt;ona\n");
}

TEST_F(OnaVoice, CatalanAnswerHasTheLengthOfFestivalsOwnRendering)
{
    clear_random_bits();
    const test::DecodedWave festival = festival_rendering(catalan_sentence);
    ASSERT_EQ(festival.info.samplerate, ona_rate);
    ASSERT_GT(festival.samples.size(), std::size_t{ona_rate});

    // A copy of the voice whose text is sent as UTF-8: the front end misreads every
    // accented letter, and the answer no longer matches.
    const std::string config = test::read_file(file("config.cf"));
    std::string utf8_copy = config.substr(config.find("voice\n{\n    name ona\n"));
    const auto replace = [&utf8_copy](const std::string& from, const std::string& to) {
        utf8_copy.replace(utf8_copy.find(from), from.size(), to);
    };
    replace("name ona", "name ona_utf8");
    replace("encoding iso-8859-15", "encoding utf-8");
    test::write_file(file("config.cf"), config + utf8_copy);

    test::ServerProcess server(directory.path());
    const auto server_length = [&server](const std::string& voice) {
        test::ProtocolClient connection = server.connect();
        EXPECT_EQ(connection.request_line("set-voice " + voice), "ok\n");
        const test::DecodedWave answer = test::decode_wave(connection.request_sound(catalan_sentence));
        EXPECT_EQ(answer.info.samplerate, ona_rate);
        EXPECT_EQ(answer.title, catalan_sentence);
        return static_cast<double>(answer.samples.size());
    };
    const double festival_length = static_cast<double>(festival.samples.size());
    EXPECT_NEAR(server_length("ona") / festival_length, 1.0, length_tolerance)
        << festival.samples.size() << " samples from Festival";
    EXPECT_GT(std::abs(server_length("ona_utf8") / festival_length - 1.0), length_tolerance);
}

} // namespace
} // namespace tts
