// The English demo voice's Festival script (voices/en_slt/text2lab.scm) with Debian's
// cmu_us_slt_arctic_hts voice, run by Debian's Festival (feature lines through Scheme) and
// by tts-festival (feature lines computed natively).
#include "transcription/festival_phrases.h"
#include "transcription/festival_pipe.h"
#include "transcription/label_format.h"
#include "transcription/run_festival.h"

#include "debian_festival.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace tts {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;

using test::debian_festival;
using test::debian_library;
using test::lines_of;
using test::phones;

const fs::path slt_voice = debian_library / "voices/us/cmu_us_slt_arctic_hts";
const fs::path slt_script = fs::path(TTS_SOURCE_DIR) / "voices/en_slt/text2lab.scm";

// A Festival directory laid out like the demo's, running each of the Festival programs.
class SltScript : public testing::TestWithParam<test::FestivalProgram> {
protected:
    static void SetUpTestSuite() { ::signal(SIGPIPE, SIG_IGN); }

    void SetUp() override
    {
        if (!fs::exists(debian_festival) || !fs::exists(slt_voice))
            GTEST_SKIP() << "Debian's festival and festvox-us-slt-hts are not installed";
        test::make_festival_folder(festival_dir(), GetParam().path);
    }

    fs::path festival_dir() const { return directory.path(); }

    std::string run(const std::string& script, const std::string& text)
    {
        return run_festival(pipe, script, text, festival_dir().string());
    }

    test::TempDir directory;
    FestivalPipe pipe;
};

TEST_P(SltScript, HelloWorldGivesItsPhones)
{
    const std::string labels = run(slt_script.string(), "Hello world.");
    EXPECT_EQ(phones(labels),
              (std::vector<std::string>{"pau", "hh", "ax", "l", "ow", "w", "er", "l", "d", "pau"}));
    EXPECT_EQ(lines_of(labels).front(),
              "x^x-pau+hh=ax@x_x/A:0_0_0/B:x-x-x@x-x&x-x#x-x$x-x!x-x;x-x|x/C:0+0+2/D:0_0/E:x+x@x+x&x+x#x+x"
              "/F:content_2/G:0_0/H:x=x^0=1|0/I:3=2/J:3+2-1");
}

TEST_P(SltScript, SentencesFollowEachOtherInOneSequence)
{
    const std::string labels = run(slt_script.string(), "Hello world. How are you?");
    EXPECT_EQ(phones(labels), (std::vector<std::string>{"pau", "hh", "ax", "l", "ow", "w", "er", "l", "d",
                                                        "pau", "hh", "aw", "aa", "r", "y", "uw", "pau"}));
    EXPECT_EQ(run(slt_script.string(), ""), "");
}

TEST_P(SltScript, PhrasesPutTogetherAreTheWholeSequence)
{
    const std::string text = "Hello world. How are you today? I am fine, thank you.";
    const std::string whole = run(slt_script.string(), text);
    std::vector<std::string> phrases;
    {
        FestivalPhrases source(pipe, slt_script.string(), festival_dir().string(), text, festival_reply_limit);
        EXPECT_EQ(source.label_count(), lines_of(whole).size());
        phrases = test::all_phrases(source);
    }
    EXPECT_EQ(test::joined(phrases), whole);
    EXPECT_EQ(phrases, phrase_pieces(whole));
    EXPECT_GE(phrases.size(), 3U);
    // The process goes on serving whole sequences.
    EXPECT_EQ(run(slt_script.string(), text), whole);
}

// Each label's token of the text: a number that becomes several words gives all of them
// its token; pauses have none; the phrases that follow are those of the same analysis.
TEST_P(SltScript, TellsTheTokenOfEverySegment)
{
    const std::string text = "Hello, 123 world (big) x.";
    const std::string whole = run(slt_script.string(), text);
    FestivalPhrases source(pipe, slt_script.string(), festival_dir().string(), text, festival_reply_limit,
                           SegmentTokens::ask);
    const std::vector<std::string> expected_phones = phones(whole);
    const std::vector<int>& tokens = source.segment_tokens();
    ASSERT_EQ(tokens.size(), expected_phones.size());
    std::vector<std::string> said[5];
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i] < 0)
            EXPECT_EQ(expected_phones[i], "pau") << i;
        else
            said[tokens[i]].push_back(expected_phones[i]);
    }
    EXPECT_EQ(said[0], (std::vector<std::string>{"hh", "ax", "l", "ow"}));
    EXPECT_EQ(said[1], (std::vector<std::string>{"w", "ah", "n", "hh", "ah", "n", "d", "r", "ax", "d", "t", "w",
                                                 "eh", "n", "t", "iy", "th", "r", "iy"}));
    EXPECT_EQ(said[2], (std::vector<std::string>{"w", "er", "l", "d"}));
    EXPECT_EQ(said[3], (std::vector<std::string>{"b", "ih", "g"}));
    EXPECT_EQ(said[4], (std::vector<std::string>{"eh", "k", "s"}));
    EXPECT_EQ(test::joined(test::all_phrases(source)), whole);

    // Without asking, no tokens; an empty text has none to tell.
    FestivalPhrases plain(pipe, slt_script.string(), festival_dir().string(), text, festival_reply_limit);
    EXPECT_TRUE(plain.segment_tokens().empty());
    test::all_phrases(plain);
    FestivalPhrases empty(pipe, slt_script.string(), festival_dir().string(), "", festival_reply_limit,
                          SegmentTokens::ask);
    EXPECT_TRUE(empty.segment_tokens().empty());
}

// A pronunciation added to the lexicon by a command sent to the process (as the server's
// lexicon additions are) is used by the analyses that follow, whichever program runs.
TEST_P(SltScript, LexiconAdditionsReachTheNextAnalysis)
{
    const std::vector<std::string> british = {"pau", "t", "ax", "m", "aa", "t", "ow", "pau"};
    EXPECT_NE(phones(run(slt_script.string(), "Tomato.")), british);
    send_festival_command(pipe, slt_script.string(), festival_dir().string(),
                          "(begin (lex.add.entry '(\"tomato\" n (((t ax) 0) ((m aa) 1) ((t ow) 0))))"
                          " (print \"added\") (fflush nil))\n");
    EXPECT_EQ(festival_reply_text(receive_festival_reply(pipe, festival_reply_limit)), "added");
    EXPECT_EQ(phones(run(slt_script.string(), "Tomato.")), british);
}

TEST_P(SltScript, LongTextGivesEverySentencesPhones)
{
    // Thousands of segments: the analysis must keep its utterance alive and finish well
    // within the reply limit.
    const std::string sentence =
        "The quick brown fox jumps over the lazy dog near the river bank, while the children watch. ";
    const std::vector<std::string> one = phones(run(slt_script.string(), sentence));
    ASSERT_GT(one.size(), 2U);
    std::string text;
    std::vector<std::string> expected{one.front()};
    for (int n = 0; n < 40; ++n) {
        text += sentence;
        expected.insert(expected.end(), one.begin() + 1, one.end());
    }
    EXPECT_EQ(phones(run(slt_script.string(), text)), expected);
}

// Festival's own hts.scm writes the labels it gives hts_engine from the same utterance.
// Every field of every label is the same as in the labels made from the script's feature
// lines, except h3, the phrase's position in the utterance: hts.scm writes "@" and a count
// from 1, the label table "^" and the column as it is. The table makes h4 the utterance's
// phrase count (j3) less h3, where hts.scm's h4 is one more than that, so no column value
// can give both; the script gives the h4 and j3 of hts.scm, and h3 one less.
std::string in_server_layout(const std::string& hts_label)
{
    // Each label starts with its start and end time.
    std::string label = hts_label.substr(hts_label.find_first_not_of(" 0123456789"));
    const std::size_t from = label.find('@', label.find("/H:")) + 1;
    const std::string value = label.substr(from, label.find('=', from) - from);
    label.replace(from - 1, value.size() + 1, "^" + std::to_string(std::stoi(value) - 1));
    return label;
}

struct LabelField {
    const char* name;
    const char* prefix;
};

// The fields of a full-context label in order, each with the text written before it.
constexpr std::array<LabelField, 53> label_fields{{
    {"p1", ""}, {"p2", "^"}, {"p3", "-"}, {"p4", "+"}, {"p5", "="}, {"p6", "@"}, {"p7", "_"},
    {"a1", "/A:"}, {"a2", "_"}, {"a3", "_"},
    {"b1", "/B:"}, {"b2", "-"}, {"b3", "-"}, {"b4", "@"}, {"b5", "-"}, {"b6", "&"}, {"b7", "-"},
    {"b8", "#"}, {"b9", "-"}, {"b10", "$"}, {"b11", "-"}, {"b12", "!"}, {"b13", "-"}, {"b14", ";"},
    {"b15", "-"}, {"b16", "|"},
    {"c1", "/C:"}, {"c2", "+"}, {"c3", "+"},
    {"d1", "/D:"}, {"d2", "_"},
    {"e1", "/E:"}, {"e2", "+"}, {"e3", "@"}, {"e4", "+"}, {"e5", "&"}, {"e6", "+"}, {"e7", "#"}, {"e8", "+"},
    {"f1", "/F:"}, {"f2", "_"},
    {"g1", "/G:"}, {"g2", "_"},
    {"h1", "/H:"}, {"h2", "="}, {"h3", "^"}, {"h4", "="}, {"h5", "|"},
    {"i1", "/I:"}, {"i2", "="},
    {"j1", "/J:"}, {"j2", "+"}, {"j3", "-"},
}};

// "name=value" for every field of `label`, in order; a field whose prefix is missing ends
// the list.
std::vector<std::string> fields_of(const std::string& label)
{
    std::vector<std::string> fields;
    std::size_t position = 0;
    for (std::size_t i = 0; i < label_fields.size(); ++i) {
        if (label.compare(position, std::strlen(label_fields[i].prefix), label_fields[i].prefix) != 0)
            break;
        position += std::strlen(label_fields[i].prefix);
        const std::size_t end =
            i + 1 < label_fields.size() ? label.find(label_fields[i + 1].prefix, position) : label.size();
        fields.push_back(std::string(label_fields[i].name) + "=" + label.substr(position, end - position));
        position = end;
    }
    return fields;
}

TEST_P(SltScript, LabelsMatchFestivalsOwnHtsLabels)
{
    // Several sentences and phrases, numbers, a question, content and function words in
    // every position.
    const std::string text = "The quick brown fox, who was 12 years old, jumped over it. Did it? Yes! "
                             "In 1999, however, the old man and his small dog walked slowly to the river, "
                             "and then they sat down.";
    const std::string labels = run(slt_script.string(), text);

    FestivalPipe reference;
    reference.start(debian_festival, {"--pipe"}, {"FESTLIBDIR=" + debian_library.string()});
    reference.write_all("(load \"" + slt_script.string() +
                        "\")\n(print (hts_dump_feats_string (text2lab_analyse"
                        " (eval (list 'Utterance 'Text \"" +
                        text + "\"))) hts_feats_list))\n(quit)\n");
    std::string printed;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (reference.is_running() && std::chrono::steady_clock::now() < deadline) {
        reference.wait_readable(1s);
        reference.read_output(printed);
    }
    while (reference.read_output(printed) > 0) {
    }
    const std::size_t first = printed.find('"') + 1;
    const std::vector<std::string> expected = lines_of(printed.substr(first, printed.rfind('"') - first));
    const std::vector<std::string> ours = lines_of(labels);

    ASSERT_GT(expected.size(), 100U);
    ASSERT_EQ(ours.size(), expected.size());
    for (std::size_t n = 0; n < expected.size(); ++n) {
        SCOPED_TRACE("label " + std::to_string(n) + ": " + expected[n]);
        const std::vector<std::string> reference_fields = fields_of(in_server_layout(expected[n]));
        const std::vector<std::string> our_fields = fields_of(ours[n]);
        ASSERT_EQ(reference_fields.size(), label_fields.size());
        ASSERT_EQ(our_fields.size(), label_fields.size()) << ours[n];
        for (std::size_t field = 0; field < label_fields.size(); ++field)
            EXPECT_EQ(our_fields[field], reference_fields[field]);
        // The fields and their prefixes make up the whole label.
        EXPECT_EQ(ours[n], in_server_layout(expected[n]));
    }
}

TEST_P(SltScript, TextReachesConvertTextAsOneStringAndRunsNothingElse)
{
    // A script that logs every text convert_text receives, then does the usual work.
    const fs::path calls = directory.path() / "calls";
    const fs::path script = directory.path() / "logging.scm";
    test::write_file(script, "(load \"" + slt_script.string() +
                                 "\")\n"
                                 "(set! text2lab_convert_text convert_text)\n"
                                 "(define (convert_text text)\n"
                                 "  (let ((log (fopen \"" +
                                 calls.string() +
                                 "\" \"a\")))\n"
                                 "    (format log \"%s<end>\" text)\n"
                                 "    (fclose log))\n"
                                 "  (text2lab_convert_text text))\n");
    const fs::path injected = directory.path() / "injected";
    const std::vector<std::pair<std::string, std::string>> texts{
        {"a\") (system \"touch " + injected.string() + "\") (\"", ""},
        {R"(back\slash "quoted" \\ \" and a final \)", ""},
        {"\")(quit)(\"", ""},
        {"line\r\nbreak\ttab", ""},
        {"nul\0byte\x04 end"s, "nul byte  end"},
    };
    std::string expected_calls;
    pid_t festival_pid = -1;
    for (const auto& [text, received] : texts) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(phones(run(script.string(), text)).empty());
        expected_calls += (received.empty() ? text : received) + "<end>";
        EXPECT_EQ(test::read_file(calls), expected_calls);
        if (festival_pid != -1) {
            EXPECT_EQ(pipe.pid(), festival_pid) << "Festival was restarted";
        }
        festival_pid = pipe.pid();
    }
    EXPECT_FALSE(fs::exists(injected));
}

INSTANTIATE_TEST_SUITE_P(, SltScript, testing::ValuesIn(test::festival_programs),
                         testing::PrintToStringParamName());

} // namespace
} // namespace tts
