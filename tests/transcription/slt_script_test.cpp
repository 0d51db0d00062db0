// The English demo voice's Festival script (voices/en_slt/text2lab.scm) with Debian's
// Festival and its cmu_us_slt_arctic_hts voice.
#include "transcription/festival_pipe.h"
#include "transcription/label_format.h"
#include "transcription/run_festival.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace tts {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;

const fs::path debian_festival = "/usr/bin/festival";
const fs::path debian_library = "/usr/share/festival";
const fs::path slt_voice = debian_library / "voices/us/cmu_us_slt_arctic_hts";
const fs::path slt_script = fs::path(TTS_SOURCE_DIR) / "voices/en_slt/text2lab.scm";

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

std::vector<std::string> phones(const std::string& labels)
{
    std::vector<std::string> result;
    for (const std::string& label : lines_of(labels)) {
        const std::size_t from = label.find('-') + 1;
        result.push_back(label.substr(from, label.find('+') - from));
    }
    return result;
}

// A Festival directory laid out like the demo's: "festival" and "lib" point at Debian's.
class SltScript : public testing::Test {
protected:
    static void SetUpTestSuite() { ::signal(SIGPIPE, SIG_IGN); }

    void SetUp() override
    {
        if (!fs::exists(debian_festival) || !fs::exists(slt_voice))
            GTEST_SKIP() << "Debian's festival and festvox-us-slt-hts are not installed";
        fs::create_symlink(debian_festival, festival_dir() / "festival");
        fs::create_symlink(debian_library, festival_dir() / "lib");
    }

    fs::path festival_dir() const { return directory.path(); }

    std::string run(const std::string& script, const std::string& text)
    {
        return run_festival(pipe, script, text, festival_dir().string());
    }

    test::TempDir directory;
    FestivalPipe pipe;
};

TEST_F(SltScript, HelloWorldGivesItsPhones)
{
    const std::string labels = run(slt_script.string(), "Hello world.");
    EXPECT_EQ(phones(labels),
              (std::vector<std::string>{"pau", "hh", "ax", "l", "ow", "w", "er", "l", "d", "pau"}));
    EXPECT_EQ(lines_of(labels).front(),
              "x^x-pau+hh=ax@x_x/A:0_0_0/B:x-x-x@x-x&x-x#x-x$x-x!x-x;x-x|x/C:0+0+2/D:0_0/E:x+x@x+x&x+x#x+x"
              "/F:content_2/G:0_0/H:x=x^0=1|0/I:3=2/J:3+2-1");
}

TEST_F(SltScript, SentencesFollowEachOtherInOneSequence)
{
    const std::string labels = run(slt_script.string(), "Hello world. How are you?");
    EXPECT_EQ(phones(labels), (std::vector<std::string>{"pau", "hh", "ax", "l", "ow", "w", "er", "l", "d",
                                                        "pau", "hh", "aw", "aa", "r", "y", "uw", "pau"}));
    EXPECT_EQ(run(slt_script.string(), ""), "");
}

TEST_F(SltScript, LongTextGivesEverySentencesPhones)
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
// They use "@" before h3 and count h3 from 1 and e5 from 0; apart from that the labels
// made from the script's feature lines are the same.
std::string in_server_layout(const std::string& hts_label)
{
    // Each label starts with its start and end time.
    std::string label = hts_label.substr(hts_label.find_first_not_of(" 0123456789"));
    // Adds `by` to the number between `before` and `after` in `section`; "x" (a pause) stays.
    const auto shift = [&label](const std::string& section, char before, char after, char new_before,
                                int by) {
        const std::size_t from = label.find(before, label.find(section)) + 1;
        const std::string value = label.substr(from, label.find(after, from) - from);
        const std::string shifted = value == "x" ? value : std::to_string(std::stoi(value) + by);
        label.replace(from - 1, value.size() + 1, new_before + shifted);
    };
    shift("/E:", '&', '+', '&', 1);
    shift("/H:", '@', '=', '^', -1);
    return label;
}

TEST_F(SltScript, LabelsMatchFestivalsOwnHtsLabels)
{
    const std::string text = "The quick brown fox, who was 12 years old, jumped. Did it? Yes!";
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
        reference.wait_readable(10ms);
        reference.read_output(printed);
    }
    while (reference.read_output(printed) > 0) {
    }
    const std::size_t first = printed.find('"') + 1;
    std::vector<std::string> expected = lines_of(printed.substr(first, printed.rfind('"') - first));
    for (std::string& label : expected)
        label = in_server_layout(label);

    ASSERT_GT(expected.size(), 30U);
    EXPECT_EQ(lines_of(labels), expected);
}

TEST_F(SltScript, TextReachesConvertTextAsOneStringAndRunsNothingElse)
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

} // namespace
} // namespace tts
