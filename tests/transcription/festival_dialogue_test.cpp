// The Festival dialogue, whole and phrase by phrase, against
// tests/support/fake_festival.sh, which stands in for Festival and records what it
// was given.
#include "transcription/child_process.h"
#include "transcription/festival_phrases.h"
#include "transcription/festival_pipe.h"
#include "transcription/run_festival.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tts {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path fake_program = fs::path(TTS_SOURCE_DIR) / "tests/support/fake_festival.sh";
const std::string script = "(define (convert_text text) text)\n";

bool process_exists(pid_t pid) { return fs::exists("/proc/" + std::to_string(pid)); }

// Waits until `pid` has ended and waits to be reaped.
bool became_zombie(pid_t pid)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string stat = test::read_file("/proc/" + std::to_string(pid) + "/stat");
        if (stat.substr(stat.rfind(')') + 2, 1) == "Z")
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Phone names (p3) of a label sequence, in order.
std::vector<std::string> phones(const std::string& labels)
{
    std::vector<std::string> result;
    for (std::size_t start = 0; start < labels.size();) {
        const std::size_t end = labels.find('\n', start);
        const std::string label = labels.substr(start, end - start);
        const std::size_t from = label.find('-') + 1;
        result.push_back(label.substr(from, label.find('+') - from));
        start = end + 1;
    }
    return result;
}

class FestivalDialogue : public testing::Test {
protected:
    // The server ignores SIGPIPE; so do the tests.
    static void SetUpTestSuite() { ::signal(SIGPIPE, SIG_IGN); }

    void SetUp() override
    {
        fs::create_symlink(fake_program, festival_dir() / "festival");
        fs::create_directory(festival_dir() / "lib");
        test::write_file(script_path(), "(define (convert_text text) text)\r\n");
    }

    // The fake writes what it reads into the test's folder: it must have ended before the
    // folder is removed.
    void TearDown() override
    {
        const pid_t pid = pipe.pid();
        pipe.shutdown();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (pid > 0 && process_exists(pid) && std::chrono::steady_clock::now() < deadline) {
            reap_festival_children();
            std::this_thread::sleep_for(10ms);
        }
    }

    fs::path festival_dir() const { return directory.path(); }
    fs::path script_path() const { return directory.path() / "text2lab.scm"; }

    std::string run(const std::string& text, std::chrono::milliseconds limit = 10s)
    {
        return run_festival(pipe, script_path().string(), text, festival_dir().string(), limit);
    }

    std::string received(pid_t pid) const
    {
        return test::read_file(festival_dir() / ("input." + std::to_string(pid)));
    }
    std::string started(pid_t pid) const
    {
        return test::read_file(festival_dir() / ("started." + std::to_string(pid)));
    }

    // The runtime error that `text` fails with.
    std::string failure(const std::string& text, std::chrono::milliseconds limit = 10s)
    {
        try {
            run(text, limit);
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        ADD_FAILURE() << "no error for " << text;
        return {};
    }

    test::TempDir directory;
    FestivalPipe pipe;
};

TEST_F(FestivalDialogue, StartsFestivalSendsScriptAndCommandAndConvertsTheReply)
{
    EXPECT_EQ(phones(run("lines 3")), (std::vector<std::string>{"ph1", "ph2", "ph3"}));
    const pid_t pid = pipe.pid();
    EXPECT_EQ(started(pid).substr(0, started(pid).find("SigIgn")),
              (festival_dir() / "lib").string() + "\n--pipe\n");
    EXPECT_EQ(received(pid), script + festival_command("lines 3"));

    EXPECT_EQ(phones(run("crlf 2")), (std::vector<std::string>{"ph1", "ph2"}));
    EXPECT_EQ(pipe.pid(), pid);
    EXPECT_EQ(received(pid), script + festival_command("lines 3") + festival_command("crlf 2"));
}

TEST_F(FestivalDialogue, EmptyStringIsAnsweredAtOnceWithNoLabels)
{
    // A wait for more output would run into the limit and fail.
    EXPECT_EQ(run("empty", 2s), "");
    EXPECT_EQ(phones(run("lines 1", 2s)), (std::vector<std::string>{"ph1"}));
}

TEST_F(FestivalDialogue, ErrorOutputFailsTheRequestAndTheChildIsKept)
{
    EXPECT_EQ(failure("error"), "Error from festival: SIOD ERROR: unbound variable : convert_text\n");
    const pid_t pid = pipe.pid();
    EXPECT_EQ(phones(run("lines 1")), (std::vector<std::string>{"ph1"}));
    EXPECT_EQ(pipe.pid(), pid);
}

TEST_F(FestivalDialogue, ChildEndingBeforeItsReplyIsCompleteFailsAndIsReplaced)
{
    for (const std::string text : {"die mid reply", "die"}) {
        SCOPED_TRACE(text);
        run("lines 1");
        const pid_t pid = pipe.pid();
        EXPECT_EQ(failure(text), "Error from festival: the process ended before replying");
        EXPECT_FALSE(process_exists(pid)) << "not reaped";

        EXPECT_EQ(phones(run("lines 2")), (std::vector<std::string>{"ph1", "ph2"}));
        EXPECT_NE(pipe.pid(), pid);
        EXPECT_EQ(received(pipe.pid()), script + festival_command("lines 2"));
    }
}

TEST_F(FestivalDialogue, ChildEndingWhileItsPipesStayOpenFailsAtOnce)
{
    // A process the child left behind keeps the output and error pipes open: the end of
    // the child itself, not the end of its pipes, ends the wait (else the limit would fail
    // it with "no reply within 2 seconds").
    run("lines 1");
    const pid_t pid = pipe.pid();
    EXPECT_EQ(failure("die leaving a holder", 2s), "Error from festival: the process ended before replying");
    const pid_t holder = std::stoi(test::read_file(festival_dir() / ("holder." + std::to_string(pid))));
    EXPECT_TRUE(process_exists(holder)) << "the pipes were not held open";
    ::kill(holder, SIGKILL);
    EXPECT_FALSE(process_exists(pid)) << "not reaped";
}

TEST_F(FestivalDialogue, ChildKilledBetweenRequestsIsRestartedWithTheScript)
{
    run("lines 1");
    const pid_t first = pipe.pid();
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    ASSERT_TRUE(became_zombie(first));

    EXPECT_EQ(phones(run("lines 2")), (std::vector<std::string>{"ph1", "ph2"}));
    const pid_t second = pipe.pid();
    EXPECT_NE(second, first);
    EXPECT_FALSE(process_exists(first)) << "not reaped";
    EXPECT_EQ(started(second).substr(0, started(second).find('\n')), (festival_dir() / "lib").string());
    EXPECT_EQ(received(second), script + festival_command("lines 2"));
}

TEST_F(FestivalDialogue, OutputAfterTheClosingQuoteIsReadByTheNextRequest)
{
    EXPECT_EQ(phones(run("twice")), (std::vector<std::string>{"aa"}));
    EXPECT_EQ(phones(run("quiet")), (std::vector<std::string>{"bb"}));
}

TEST_F(FestivalDialogue, SilentChildIsKilledAfterTheReplyLimit)
{
    run("lines 1");
    const pid_t pid = pipe.pid();
    EXPECT_EQ(failure("hang", 300ms), "Error from festival: no reply within 0.3 seconds");
    EXPECT_FALSE(process_exists(pid)) << "not killed and reaped";

    EXPECT_EQ(phones(run("lines 1")), (std::vector<std::string>{"ph1"}));
    EXPECT_NE(pipe.pid(), pid);
}

TEST_F(FestivalDialogue, ReplyThatKeepsComingIsAwaitedPastTheLimit)
{
    // Lines arrive every 0.2 seconds for 1.4 seconds; the limit counts from the last one.
    EXPECT_EQ(phones(run("trickle", 1s)).size(), 8U);
}

TEST_F(FestivalDialogue, ReplyPastTheTimeLimitKillsTheChildEvenWhileItMakesProgress)
{
    run("lines 1");
    const pid_t pid = pipe.pid();
    // Lines keep coming every 0.2 seconds, but the whole reply may take 0.5 seconds.
    send_festival_command(pipe, script_path().string(), festival_dir().string(), festival_command("trickle"));
    try {
        receive_festival_reply(pipe, 10s, 500ms);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Error from festival: no reply within 0.5 seconds, the limit for this text's length");
    }
    EXPECT_FALSE(process_exists(pid)) << "not killed and reaped";
    EXPECT_EQ(phones(run("lines 2")), (std::vector<std::string>{"ph1", "ph2"}));
}

TEST_F(FestivalDialogue, ChildThatKeepsComputingIsAwaitedPastTheLimit)
{
    // A second of processor time without output: working on the text, not hung.
    EXPECT_EQ(phones(run("busy", 300ms)), (std::vector<std::string>{"ph1", "ph2"}));
}

TEST_F(FestivalDialogue, ChildGetsOnlyItsThreePipesAndDefaultSignals)
{
    // A descriptor opened without close-on-exec and another child's pipes must not leak.
    const int careless = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(careless, 0);
    FestivalPipe other;
    run_festival(other, script_path().string(), "lines 1", festival_dir().string());

    run("lines 1");
    const pid_t pid = pipe.pid();
    std::vector<std::string> descriptors;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        const std::string target = fs::read_symlink(entry.path()).string();
        const std::string fd = entry.path().filename().string();
        // bash itself keeps its script open.
        if (target != fs::canonical(fake_program).string())
            descriptors.push_back(fd + " " + target.substr(0, 5));
    }
    std::sort(descriptors.begin(), descriptors.end());
    EXPECT_EQ(descriptors, (std::vector<std::string>{"0 pipe:", "1 pipe:", "2 pipe:"}));
    ::close(careless);

    const std::string status = started(pid);
    const std::string ignored = status.substr(status.find("SigIgn:") + 7);
    const unsigned long long ignored_mask = std::stoull(ignored, nullptr, 16);
    EXPECT_EQ(ignored_mask & (1ULL << (SIGPIPE - 1)), 0U) << "SIGPIPE still ignored in the child";
}

TEST_F(FestivalDialogue, ShutdownAsksToQuitAndTheEndedChildIsReaped)
{
    run("lines 1");
    const pid_t pid = pipe.pid();
    pipe.shutdown();
    EXPECT_EQ(pipe.pid(), -1);

    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (process_exists(pid) && std::chrono::steady_clock::now() < deadline) {
        reap_festival_children();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(process_exists(pid)) << "zombie left";
    EXPECT_EQ(received(pid), script + festival_command("lines 1") + "(quit)\n");
}

TEST_F(FestivalDialogue, NoFestivalDirectoryStartsNothingAndSaysSo)
{
    for (int request = 0; request < 2; ++request) {
        try {
            run_festival(pipe, script_path().string(), "lines 1", "");
            FAIL() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Error from festival: no Festival folder was found at start-up");
        }
        EXPECT_EQ(pipe.pid(), -1);
    }
}

TEST_F(FestivalDialogue, MissingProgramFailsEveryRequest)
{
    const test::TempDir empty;
    for (int request = 0; request < 2; ++request) {
        try {
            run_festival(pipe, script_path().string(), "lines 1", empty.path().string());
            FAIL() << "no error";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Can't execute specified application");
        }
    }
}

TEST_F(FestivalDialogue, MissingScriptSendsNothingBeforeTheCommand)
{
    fs::remove(script_path());
    EXPECT_EQ(phones(run("lines 1")), (std::vector<std::string>{"ph1"}));
    EXPECT_EQ(received(pipe.pid()), festival_command("lines 1"));
}

// A script that can give its labels phrase by phrase.
const std::string piecewise_script = "(define (convert_text text) text)\n(define (convert_text_next) nil)\n";
const std::string probe_command =
    "(begin (print (if (symbol-bound? 'convert_text_next) \"piecewise\" \"whole\")) (fflush nil))\n";
const std::string next_command = "(begin (print (convert_text_next)) (fflush nil))\n";

// How many times `command` occurs in `input`.
std::size_t occurrences(const std::string& input, const std::string& command)
{
    std::size_t count = 0;
    for (std::size_t at = input.find(command); at != std::string::npos; at = input.find(command, at + 1))
        ++count;
    return count;
}

TEST_F(FestivalDialogue, ScriptWithoutPhraseFunctionsGivesTheWholeSequenceCutIntoPhrases)
{
    FestivalPhrases phrases(pipe, script_path().string(), festival_dir().string(), "lines 3", 10s);
    EXPECT_EQ(phrases.label_count(), 3U);
    EXPECT_EQ(phones(phrases.next_phrase()), (std::vector<std::string>{"ph1", "ph2", "ph3"}));
    EXPECT_EQ(phrases.next_phrase(), "");
    EXPECT_EQ(received(pipe.pid()), script + probe_command + festival_command("lines 3"));
}

TEST_F(FestivalDialogue, EachPhraseIsAskedForBeforeTheCallerTakesThePreviousOne)
{
    test::write_file(script_path(), piecewise_script);
    FestivalPhrases phrases(pipe, script_path().string(), festival_dir().string(), "lines 3", 10s);
    const pid_t pid = pipe.pid();
    // The commands the fake has read once it has read `count` phrase requests (it reads
    // them while the test goes on).
    const auto input_with_requests = [&](std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (occurrences(received(pid), next_command) < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        return received(pid);
    };
    EXPECT_EQ(phrases.label_count(), 3U);
    EXPECT_EQ(input_with_requests(1),
              piecewise_script + probe_command + festival_call("convert_text_begin", "lines 3") + next_command);
    EXPECT_EQ(phones(phrases.next_phrase()), std::vector<std::string>{"ph1"});
    // The second phrase is asked for while the caller still works on the first.
    EXPECT_EQ(occurrences(input_with_requests(2), next_command), 2U);
    EXPECT_EQ(phones(phrases.next_phrase()), std::vector<std::string>{"ph2"});
    EXPECT_EQ(phones(phrases.next_phrase()), std::vector<std::string>{"ph3"});
    // Every label has come: nothing more is asked (the fake has read all that came before
    // the next dialogue once that dialogue is answered).
    EXPECT_EQ(phrases.next_phrase(), "");
    EXPECT_EQ(phones(run("lines 1")), std::vector<std::string>{"ph1"});
    EXPECT_EQ(occurrences(received(pid), next_command), 3U);
}

TEST_F(FestivalDialogue, PhrasesLeftUnreadDoNotLeakIntoTheNextDialogue)
{
    test::write_file(script_path(), piecewise_script);
    {
        FestivalPhrases phrases(pipe, script_path().string(), festival_dir().string(), "lines 3", 10s);
        EXPECT_EQ(phones(phrases.next_phrase()), std::vector<std::string>{"ph1"});
    }
    const pid_t pid = pipe.pid();
    EXPECT_EQ(phones(run("lines 2")), (std::vector<std::string>{"ph1", "ph2"}));
    EXPECT_EQ(pipe.pid(), pid);
}

TEST_F(FestivalDialogue, FailedPhraseKillsTheChildAndSaysWhy)
{
    test::write_file(script_path(), piecewise_script);
    FestivalPhrases phrases(pipe, script_path().string(), festival_dir().string(), "broken 3", 10s);
    EXPECT_EQ(phones(phrases.next_phrase()), std::vector<std::string>{"ph1"});
    try {
        phrases.next_phrase();
        ADD_FAILURE() << "the second phrase must fail";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Error from festival: SIOD ERROR: the second phrase failed\n");
    }
    EXPECT_FALSE(pipe.is_running());
}

} // namespace
} // namespace tts
