// The demo voices' scripts give tts-festival's natively computed feature lines exactly
// the lines they read through item.feat under Debian's Festival (the way every label was
// made before tts-festival), and a script that does not use them runs in tts-festival as
// under Festival: for a table of texts, whole and phrase by phrase, with the same tokens,
// compared line by line, feature lines and labels.
#include "transcription/festival_encoding.h"
#include "transcription/festival_phrases.h"
#include "transcription/festival_pipe.h"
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

// A Festival folder for each program, and three processes: Debian's Festival with the
// voice's script (the reference), tts-festival with a script that is the voice's without
// the native lines (so one that does not use them: it must run as under Festival), and
// tts-festival with the voice's script.
class NativeFeatureLines : public testing::TestWithParam<VoiceTexts> {
protected:
    static void SetUpTestSuite() { ::signal(SIGPIPE, SIG_IGN); }

    void SetUp() override
    {
        if (!fs::exists(test::debian_festival) || !fs::exists(GetParam().voice_folder))
            GTEST_SKIP() << "Debian's festival and the voice " << GetParam().name << " are not installed";
        for (const test::FestivalProgram& program : test::festival_programs) {
            fs::create_directories(directory.path() / program.name);
            test::make_festival_folder(directory.path() / program.name, program.path);
        }
        const fs::path scheme_only = directory.path() / "scheme_only.scm";
        test::write_file(scheme_only,
                         "(load \"" + GetParam().script.string() + "\")\n(define (text2lab_native) nil)\n");
        const test::FestivalProgram& debian = test::festival_programs.front();
        const test::FestivalProgram& ours = test::festival_programs.back();
        processes.emplace_back(directory.path() / debian.name, GetParam().script, "scheme");
        processes.emplace_back(directory.path() / ours.name, scheme_only, "scheme");
        processes.emplace_back(directory.path() / ours.name, GetParam().script, "native");
    }

    struct Process {
        Process(fs::path folder, fs::path script, std::string path)
            : folder(std::move(folder)), script(std::move(script)), path(std::move(path))
        {
        }
        fs::path folder;
        fs::path script;
        // How the script makes its lines there: "scheme" or "native".
        std::string path;
        FestivalPipe pipe;
    };

    // The printed reply to `command`, sent to `process` (started with its script when needed).
    static std::string ask(Process& process, const std::string& command, std::size_t text_bytes = 0)
    {
        send_festival_command(process.pipe, process.script.string(), process.folder.string(), command);
        return std::string(festival_reply_text(
            receive_festival_reply(process.pipe, festival_reply_limit, festival_time_limit(text_bytes))));
    }

    test::TempDir directory;
    // The reference first.
    std::deque<Process> processes;
};

void expect_same_lines(const std::string& reference, const std::string& lines)
{
    const std::vector<std::string> expected = test::lines_of(reference);
    const std::vector<std::string> ours = test::lines_of(lines);
    EXPECT_EQ(ours.size(), expected.size());
    for (std::size_t n = 0; n < std::min(ours.size(), expected.size()); ++n)
        EXPECT_EQ(ours[n], expected[n]) << "line " << n;
}

TEST_P(NativeFeatureLines, EqualTheScriptsSchemeLinesWholeAndPhraseByPhrase)
{
    const std::string probe = "(begin (print (if (text2lab_native) \"native\" \"scheme\")) (fflush nil))\n";
    for (Process& process : processes)
        EXPECT_EQ(ask(process, probe), process.path) << process.script;

    for (const std::string& utf8 : GetParam().texts) {
        SCOPED_TRACE("text: " + utf8);
        const std::string text = festival_text(utf8, GetParam().encoding);
        std::vector<std::string> whole;
        std::vector<std::vector<std::string>> phrases;
        std::vector<std::vector<int>> tokens;
        for (Process& process : processes) {
            whole.push_back(ask(process, festival_command(text), text.size()));
            FestivalPhrases source(process.pipe, process.script.string(), process.folder.string(), text,
                                   festival_reply_limit, SegmentTokens::ask);
            EXPECT_EQ(source.label_count(), test::lines_of(whole.back()).size());
            phrases.push_back(test::all_phrases(source));
            tokens.push_back(source.segment_tokens());
        }
        for (std::size_t n = 1; n < processes.size(); ++n) {
            SCOPED_TRACE("tts-festival, " + processes[n].path + " lines");
            {
                SCOPED_TRACE("feature lines");
                expect_same_lines(whole.front(), whole[n]);
            }
            {
                SCOPED_TRACE("labels");
                expect_same_lines(festival_reply_labels(whole.front()), festival_reply_labels(whole[n]));
            }
            EXPECT_EQ(phrases[n], phrases.front());
            EXPECT_EQ(tokens[n], tokens.front());
            EXPECT_EQ(test::joined(phrases[n]), festival_reply_labels(whole[n]));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, NativeFeatureLines, testing::ValuesIn(voices), testing::PrintToStringParamName());

} // namespace
} // namespace tts
