// The demo voices' scripts give tts-festival's natively computed feature lines exactly
// the lines they read through item.feat under Debian's Festival (the way every label was
// made before tts-festival): for a table of texts, whole and phrase by phrase, with the
// same tokens, compared line by line, feature lines and labels.
#include "transcription/festival_encoding.h"
#include "transcription/festival_phrases.h"
#include "transcription/festival_pipe.h"
#include "transcription/label_format.h"
#include "transcription/run_festival.h"

#include "../transcription/debian_festival.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace tts {
namespace {

namespace fs = std::filesystem;

struct VoiceTexts {
    std::string name;
    fs::path voice_folder;
    fs::path script;
    FestivalEncoding encoding;
    std::vector<std::string> texts;
};

std::ostream& operator<<(std::ostream& stream, const VoiceTexts& voice) { return stream << voice.name; }

const fs::path source_dir = TTS_SOURCE_DIR;

// Between them the texts give every feature its values at the edges: utterances of one
// segment, syllable and word; the first and last syllable, word and phrase; pauses of
// commas, semicolons, dashes and sentence ends; questions and exclamations (their end
// tones); numbers, dates, times, money and abbreviations read as several words; stressed,
// accented and content words near and far apart.
const std::vector<VoiceTexts> voices = {
    {"slt",
     test::debian_library / "voices/us/cmu_us_slt_arctic_hts",
     source_dir / "voices/en_slt/text2lab.scm",
     FestivalEncoding::utf8,
     {
         "",
         "   ",
         "a",
         "I",
         "Oh",
         "Hi.",
         "Hello",
         "Yes!",
         "Why?",
         "Hello world.",
         "Did it? Yes! No... maybe; well, perhaps - or not.",
         "In 1999, the 12 dogs cost $3.50 each; really?",
         "Mr. Smith went to Washington D.C. on 3/4/2021 at 10:30am with 21st-century NASA gear.",
         "\"Quoted\" (brackets) [square] {curly} -- dash - hyphen, don't won't it's.",
         "one, two, three, four, five, six, seven, eight, nine, ten, eleven, twelve, thirteen",
         "Supercalifragilisticexpialidocious antidisestablishmentarianism.",
         "The quick brown fox, who was 12 years old, jumped over it. Did it? Yes! In 1999, however, the old "
         "man and his small dog walked slowly to the river, and then they sat down.",
         "When the weather is fine, we like to walk along the coast, stop at a small cafe, and watch the boats "
         "come back into the harbour before sunset, while the children of the village play on the wet sand and "
         "the old fishermen mend their nets in the last light of a long and quiet summer evening.",
         "the of and to in a is that it for on with as by at from",
         "Unbelievable, extraordinary, incomprehensible, unquestionably magnificent!",
     }},
    {"ona",
     test::debian_library / "voices/catalan/upc_ca_ona_hts",
     source_dir / "voices/ca_ona/text2lab.scm",
     FestivalEncoding::iso_8859_15,
     {
         "",
         "a",
         "Sí",
         "Hola.",
         "Què? No... potser; bé, potser - o no.",
         "Bon dia! Com estàs? La plaça és plena de gent.",
         "El 1992, els 12 gossos costaven 3,50 euros; de debò?",
         "L’home i la dona van anar a la ciutat, i després van tornar a casa molt cansats.",
         "Això és la plaça: què, camí, veïna, cançó, únic, pingüí, cel·la i l’Àvia està bé.",
         "Bon dia, senyora Pujol! Té 12 anys i viu al carrer de la Indústria, 3. Què hi farem? L’any 1992 "
         "vam anar a l’estadi amb la col·lecció, i després de dinar vam passejar per la platja fins que es "
         "va fer fosc i els pescadors tornaven al port amb les barques plenes.",
     }},
};

// A Festival folder for each program, and a process of each with the voice's script.
class NativeFeatureLines : public testing::TestWithParam<VoiceTexts> {
protected:
    static void SetUpTestSuite() { ::signal(SIGPIPE, SIG_IGN); }

    void SetUp() override
    {
        if (!fs::exists(test::debian_festival) || !fs::exists(GetParam().voice_folder))
            GTEST_SKIP() << "Debian's festival and the voice " << GetParam().name << " are not installed";
        for (const test::FestivalProgram& program : test::festival_programs) {
            Process& process = processes.emplace_back(program, directory.path() / program.name);
            fs::create_directories(process.folder);
            test::make_festival_folder(process.folder, program.path);
        }
    }

    struct Process {
        Process(const test::FestivalProgram& program, fs::path folder) : program(program), folder(std::move(folder)) {}
        test::FestivalProgram program;
        fs::path folder;
        FestivalPipe pipe;
    };

    // The printed reply to `command`, sent to `process` (started with the script when needed).
    std::string ask(Process& process, const std::string& command, std::size_t text_bytes = 0)
    {
        send_festival_command(process.pipe, GetParam().script.string(), process.folder.string(), command);
        return std::string(festival_reply_text(
            receive_festival_reply(process.pipe, festival_reply_limit, festival_time_limit(text_bytes))));
    }

    test::TempDir directory;
    // Debian's Festival first.
    std::deque<Process> processes;
};

void expect_same_lines(const std::string& scheme, const std::string& native)
{
    const std::vector<std::string> expected = test::lines_of(scheme);
    const std::vector<std::string> ours = test::lines_of(native);
    EXPECT_EQ(ours.size(), expected.size());
    for (std::size_t n = 0; n < std::min(ours.size(), expected.size()); ++n)
        EXPECT_EQ(ours[n], expected[n]) << "line " << n;
}

TEST_P(NativeFeatureLines, EqualTheScriptsSchemeLinesWholeAndPhraseByPhrase)
{
    Process& scheme = processes.front();
    Process& native = processes.back();
    ASSERT_FALSE(scheme.program.native_lines);
    ASSERT_TRUE(native.program.native_lines);
    // The script takes the native path in tts-festival only.
    const std::string probe = "(begin (print (if (text2lab_native) \"native\" \"scheme\")) (fflush nil))\n";
    EXPECT_EQ(ask(scheme, probe), "scheme");
    EXPECT_EQ(ask(native, probe), "native");

    for (const std::string& utf8 : GetParam().texts) {
        SCOPED_TRACE("text: " + utf8);
        const std::string text = festival_text(utf8, GetParam().encoding);
        const std::string expected_lines = ask(scheme, festival_command(text), text.size());
        const std::string lines = ask(native, festival_command(text), text.size());
        {
            SCOPED_TRACE("feature lines");
            expect_same_lines(expected_lines, lines);
        }
        {
            SCOPED_TRACE("labels");
            expect_same_lines(festival_reply_labels(expected_lines), festival_reply_labels(lines));
        }

        std::vector<std::vector<std::string>> phrases;
        std::vector<std::vector<int>> tokens;
        for (Process& process : processes) {
            FestivalPhrases source(process.pipe, GetParam().script.string(), process.folder.string(), text,
                                   festival_reply_limit, SegmentTokens::ask);
            phrases.push_back(test::all_phrases(source));
            tokens.push_back(source.segment_tokens());
            EXPECT_EQ(source.label_count(), test::lines_of(lines).size()) << process.program;
        }
        EXPECT_EQ(phrases.back(), phrases.front());
        EXPECT_EQ(tokens.back(), tokens.front());
        EXPECT_EQ(test::joined(phrases.back()), festival_reply_labels(lines));
    }
}

INSTANTIATE_TEST_SUITE_P(, NativeFeatureLines, testing::ValuesIn(voices), testing::PrintToStringParamName());

} // namespace
} // namespace tts
