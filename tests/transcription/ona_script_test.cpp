// The Catalan demo voice's Festival script (voices/ca_ona/text2lab.scm) with
// festival-ca's front end and the upc_ca_ona_hts voice, fed as the server feeds it: UTF-8
// text converted to ISO-8859-15; run by Debian's Festival (feature lines through Scheme)
// and by tts-festival (feature lines computed natively).
#include "transcription/festival_encoding.h"
#include "transcription/festival_phrases.h"
#include "transcription/festival_pipe.h"
#include "transcription/run_festival.h"

#include "debian_festival.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace tts {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::debian_festival;
using test::debian_library;
using test::lines_of;
using test::phones;

const fs::path ona_voice = debian_library / "voices/catalan/upc_ca_ona_hts";
const fs::path catalan_front_end = debian_library / "upc_catalan";
const fs::path ona_script = fs::path(TTS_SOURCE_DIR) / "voices/ca_ona/text2lab.scm";

// A Festival directory laid out like the demo's, running each of the Festival programs.
class OnaScript : public testing::TestWithParam<test::FestivalProgram> {
protected:
    static void SetUpTestSuite() { ::signal(SIGPIPE, SIG_IGN); }

    void SetUp() override
    {
        if (!fs::exists(debian_festival) || !fs::exists(ona_voice) || !fs::exists(catalan_front_end))
            GTEST_SKIP() << "Debian's festival, festival-ca and festvox-ca-ona-hts are not installed";
        test::make_festival_folder(directory.path(), GetParam().path);
    }

    // The labels of UTF-8 `text` sent in `encoding`.
    std::string run(const std::string& text, FestivalEncoding encoding = FestivalEncoding::iso_8859_15)
    {
        return run_festival(pipe, ona_script.string(), festival_text(text, encoding), directory.path().string());
    }

    test::TempDir directory;
    FestivalPipe pipe;
};

TEST_P(OnaScript, PhrasesPutTogetherAreTheWholeSequence)
{
    const std::string text = "Bon dia. Com estàs? Molt bé, gràcies.";
    const std::string whole = run(text);
    FestivalPhrases source(pipe, ona_script.string(), directory.path().string(),
                           festival_text(text, FestivalEncoding::iso_8859_15), festival_reply_limit);
    EXPECT_EQ(source.label_count(), lines_of(whole).size());
    const std::vector<std::string> phrases = test::all_phrases(source);
    EXPECT_EQ(test::joined(phrases), whole);
    EXPECT_EQ(phrases, phrase_pieces(whole));
    EXPECT_GE(phrases.size(), 3U);
}

TEST_P(OnaScript, TellsTheTokenOfEverySegment)
{
    const std::string text = festival_text("Bon dia, 123 gent.", FestivalEncoding::iso_8859_15);
    FestivalPhrases source(pipe, ona_script.string(), directory.path().string(), text, festival_reply_limit,
                           SegmentTokens::ask);
    const std::vector<std::string> segment_phones = phones(test::joined(test::all_phrases(source)));
    const std::vector<int>& tokens = source.segment_tokens();
    ASSERT_EQ(tokens.size(), segment_phones.size());
    std::vector<std::string> said[4];
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i] < 0)
            EXPECT_EQ(segment_phones[i], "pau") << i;
        else
            said[tokens[i]].push_back(segment_phones[i]);
    }
    EXPECT_EQ(said[0].size(), 3U);
    EXPECT_EQ(said[1].size(), 3U);
    // "cent vint-i-tres": every phone of the number has its token.
    EXPECT_GT(said[2].size(), 8U);
    EXPECT_EQ(said[3].size(), 3U);
}

TEST_P(OnaScript, AccentedLettersGiveTheirCatalanPhones)
{
    // One word for each of à è é í ï ò ó ú ü ç and l·l, a capital, and a typographic
    // apostrophe; the phones are those of the central Catalan lexicon.
    const std::string text =
        "Això és la plaça: què, camí, veïna, cançó, únic, pingüí, cel·la i l’Àvia està bé.";
    const std::vector<std::string> expected{
        "pau", "ax", "S",  "O1", // això
        "e1",  "s",              // és
        "l",   "ax",             // la
        "p",   "l",  "a1", "s",  "ax", "pau", // plaça
        "k",   "E1", "pau",                   // què
        "k",   "ax", "m",  "i1", "pau",       // camí
        "b",   "ax", "i1", "n",  "ax", "pau", // veïna
        "k",   "ax", "n",  "s",  "o1", "pau", // cançó
        "u1",  "n",  "i",  "k",  "pau",       // únic
        "p",   "i",  "n",  "g",  "w",  "i1", "pau", // pingüí
        "s",   "E1", "l",  "ax",                    // cel·la
        "i",                                        // i
        "l",                                        // l'
        "a1",  "b",  "i",  "ax",                    // Àvia
        "ax",  "s",  "t",  "a1",                    // està
        "b",   "e1", "pau",                         // bé
    };
    EXPECT_EQ(phones(run(text)), expected);

    // Sent as UTF-8, the front end reads each two-byte letter as two unknown signs.
    EXPECT_NE(phones(run(text, FestivalEncoding::utf8)), expected);
}

TEST_P(OnaScript, EmptyTextAndLongTextGiveTheirPhones)
{
    EXPECT_EQ(run(""), "");
    // Thousands of segments: the analysis must keep its utterance alive and finish well
    // within the reply limit.
    const std::string sentence = "El veí de la plaça menja pa amb tomàquet i bé, però no té gaire gana. ";
    const std::vector<std::string> one = phones(run(sentence));
    ASSERT_GT(one.size(), 2U);
    std::string text;
    std::vector<std::string> expected{one.front()};
    for (int n = 0; n < 40; ++n) {
        text += sentence;
        expected.insert(expected.end(), one.begin() + 1, one.end());
    }
    EXPECT_EQ(phones(run(text)), expected);
}

// Festival's own hts.scm writes the labels it gives hts_engine from the same utterance.
// They write the phrase position h3 after "@" and count it from 1, where the server's
// label table writes it after "^" and counts from 0; every other field is the same.
std::string in_server_layout(const std::string& hts_label)
{
    // Each label starts with its start and end time.
    const std::string label = hts_label.substr(hts_label.find_first_not_of(" 0123456789"));
    std::smatch h3;
    if (!std::regex_search(label, h3, std::regex("(/H:[^/]*)@([0-9]+)=")))
        return label;
    return h3.prefix().str() + h3[1].str() + "^" + std::to_string(std::stoi(h3[2].str()) - 1) + "=" +
           h3.suffix().str();
}

TEST_P(OnaScript, LabelsMatchFestivalsOwnHtsLabels)
{
    const std::string text = "Bon dia, senyora Pujol! Té 12 anys i viu al carrer de la Indústria, 3. "
                             "Què hi farem? L’any 1992 vam anar a l’estadi amb la col·lecció.";
    const std::string labels = run(text);

    FestivalPipe reference;
    reference.start(debian_festival, {"--pipe"}, {"FESTLIBDIR=" + debian_library.string()});
    reference.write_all("(load \"" + ona_script.string() +
                        "\")\n(print (hts_dump_feats_string (text2lab_analyse"
                        " (eval (list 'Utterance 'Text \"" +
                        festival_text(text, FestivalEncoding::iso_8859_15) +
                        "\"))) hts_feats_list))\n(quit)\n");
    std::string printed;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (reference.is_running() && std::chrono::steady_clock::now() < deadline) {
        reference.wait_readable(10ms);
        reference.read_output(printed);
    }
    while (reference.read_output(printed) > 0) {
    }
    const std::size_t first = printed.find('"') + 1;
    std::vector<std::string> expected = lines_of(printed.substr(first, printed.rfind('"') - first));
    for (std::string& label : expected)
        label = in_server_layout(label);

    ASSERT_GT(expected.size(), 80U);
    EXPECT_EQ(lines_of(labels), expected);
}

INSTANTIATE_TEST_SUITE_P(, OnaScript, testing::ValuesIn(test::festival_programs),
                         testing::PrintToStringParamName());

} // namespace
} // namespace tts
