// The pool's bound, reply limit, cancellation and failure handling with the real Festival
// programs a runtime folder may run, Debian's Festival and tts-festival, and the English
// demo voice's script: the same shapes as the pool's tests with the fake Festival.
#include "pools/festival_pool.h"

#include "ordered_request.h"

#include "../transcription/debian_festival.h"
#include "support/process_probe.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tts {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path slt_voice = test::debian_library / "voices/us/cmu_us_slt_arctic_hts";
const fs::path slt_script = fs::path(TTS_SOURCE_DIR) / "voices/en_slt/text2lab.scm";
constexpr auto arrival_limit = 30s;

// A Festival folder running the program, and a script that is the demo voice's with
// convert_text answering two texts its own way: "wait" reads the next command and so
// waits, silent and idle, for input that never comes; "fail" reports a Scheme error.
class FestivalPrograms : public testing::TestWithParam<test::FestivalProgram> {
protected:
    static void SetUpTestSuite() { ::signal(SIGPIPE, SIG_IGN); }

    void SetUp() override
    {
        if (!fs::exists(test::debian_festival) || !fs::exists(slt_voice))
            GTEST_SKIP() << "Debian's festival and festvox-us-slt-hts are not installed";
        test::make_festival_folder(folder.path(), GetParam().path);
        test::write_file(script, "(load \"" + slt_script.string() +
                                     "\")\n"
                                     "(set! text2lab_convert_text convert_text)\n"
                                     "(define (convert_text text)\n"
                                     "  (cond ((string-equal text \"wait\") (read))\n"
                                     "        ((string-equal text \"fail\") (error \"the test asked for an error\"))\n"
                                     "        (t (text2lab_convert_text text))))\n");
    }

    std::string dir() const { return folder.path().string(); }

    // The Festival processes this test started that are running.
    static std::vector<pid_t> festival_processes()
    {
        std::vector<pid_t> running;
        for (const pid_t child : test::child_processes(::getpid()))
            if (!test::process_ended(child))
                running.push_back(child);
        return running;
    }

    // Runs `text` on a thread of its own; `failure` gets the error it ends with.
    std::jthread request(FestivalPool& pool, const std::string& text, std::optional<std::string>& failure)
    {
        return std::jthread([this, &pool, text, &failure] {
            try {
                pool.transcribe(dir(), script.string(), text);
            } catch (const std::runtime_error& error) {
                failure = error.what();
            }
        });
    }

    test::TempDir folder;
    const fs::path script = folder.path() / "script.scm";
};

TEST_P(FestivalPrograms, RequestsGetTheirOwnLabelsFromAtMostTheBound)
{
    const std::vector<std::string> texts = {"Hello world.", "How are you?", "In 1999, it rained.", "Fine, thanks."};
    FestivalPool pool({.max_processes = 2});
    std::vector<std::string> expected;
    for (const std::string& text : texts)
        expected.push_back(pool.transcribe(dir(), script.string(), text));
    std::vector<std::string> answers(3 * texts.size());
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < answers.size(); ++i)
            threads.emplace_back([&, i] { answers[i] = pool.transcribe(dir(), script.string(), texts[i % texts.size()]); });
    }
    for (std::size_t i = 0; i < answers.size(); ++i)
        EXPECT_EQ(answers[i], expected[i % texts.size()]) << texts[i % texts.size()];
    EXPECT_LE(pool.counts().processes, 2U);
    EXPECT_LE(festival_processes().size(), 2U);
}

TEST_P(FestivalPrograms, SilentProcessIsKilledAtTheReplyLimitAndReplaced)
{
    FestivalPool pool({.max_processes = 1, .reply_limit = 500ms});
    EXPECT_NE(pool.transcribe(dir(), script.string(), "Hello world."), "");
    const std::vector<pid_t> first = festival_processes();
    ASSERT_EQ(first.size(), 1U);
    try {
        pool.transcribe(dir(), script.string(), "wait");
        ADD_FAILURE() << "a process that does not answer must fail the request";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Error from festival: no reply within 0.5 seconds");
    }
    EXPECT_EQ(pool.counts().processes, 0U);
    EXPECT_TRUE(test::eventually([&] { return test::process_ended(first.front()); }, arrival_limit));
    EXPECT_NE(pool.transcribe(dir(), script.string(), "Hello world."), "");
}

TEST_P(FestivalPrograms, CancelledRequestKillsItsProcessAndTheNextIsServed)
{
    FestivalPool pool({.max_processes = 1});
    EXPECT_NE(pool.transcribe(dir(), script.string(), "Hello world."), "");
    const std::vector<pid_t> first = festival_processes();
    ASSERT_EQ(first.size(), 1U);
    test::OrderedRequest leaving({0ms, 1});
    std::atomic<bool> cancelled_seen = false;
    std::jthread waiting([&] {
        set_current_slice_host(&leaving);
        try {
            pool.transcribe(dir(), script.string(), "wait");
        } catch (const RequestCancelled&) {
            cancelled_seen = true;
        }
        set_current_slice_host(nullptr);
    });
    ASSERT_TRUE(test::eventually([&] { return pool.counts().idle == 0; }, arrival_limit));
    leaving.cancelled_ = true;
    ASSERT_TRUE(test::eventually([&] { return cancelled_seen.load(); }, arrival_limit));
    // The process was in the middle of the text: killed, not given back; a fresh one,
    // started in the background, takes its place.
    EXPECT_TRUE(test::eventually([&] { return test::process_ended(first.front()); }, arrival_limit));
    EXPECT_TRUE(test::eventually([&] { return pool.counts().idle == 1; }, arrival_limit));
    EXPECT_EQ(pool.counts().processes, 1U);
    const std::vector<pid_t> replacement = festival_processes();
    ASSERT_EQ(replacement.size(), 1U);
    EXPECT_NE(replacement.front(), first.front());
    EXPECT_NE(pool.transcribe(dir(), script.string(), "Hello world."), "");
    EXPECT_EQ(festival_processes(), replacement) << "the next request is served by the replacement";
}

TEST_P(FestivalPrograms, ProcessThatDiesOrFailsFailsItsRequestAndIsReplaced)
{
    FestivalPool pool({.max_processes = 1});
    {
        // Killed while it analyses.
        std::optional<std::string> failure;
        {
            std::jthread waiting = request(pool, "wait", failure);
            std::vector<pid_t> running;
            ASSERT_TRUE(test::eventually(
                [&] {
                    running = festival_processes();
                    return pool.counts().idle == 0 && running.size() == 1;
                },
                arrival_limit));
            ASSERT_EQ(::kill(running.front(), SIGKILL), 0);
        }
        // Ended before replying (or before it read the text).
        ASSERT_TRUE(failure.has_value());
        EXPECT_TRUE(failure->starts_with("Error from festival: ")) << *failure;
        EXPECT_EQ(pool.counts().processes, 0U);
    }
    {
        // A Scheme error: the process is killed, its state being unknown.
        EXPECT_NE(pool.transcribe(dir(), script.string(), "Hello world."), "");
        const std::vector<pid_t> failing = festival_processes();
        ASSERT_EQ(failing.size(), 1U);
        std::optional<std::string> failure;
        request(pool, "fail", failure).join();
        ASSERT_TRUE(failure.has_value());
        EXPECT_TRUE(failure->starts_with("Error from festival: SIOD ERROR: the test asked for an error")) << *failure;
        EXPECT_EQ(pool.counts().processes, 0U);
        EXPECT_TRUE(test::eventually([&] { return test::process_ended(failing.front()); }, arrival_limit));
    }
    EXPECT_NE(pool.transcribe(dir(), script.string(), "Hello world."), "");
    EXPECT_EQ(festival_processes().size(), 1U);
}

TEST_P(FestivalPrograms, TextItsReaderCannotTakeIsRefusedAndTheProcessServesOn)
{
    FestivalPool pool({.max_processes = 1});
    EXPECT_NE(pool.transcribe(dir(), script.string(), "Hello world."), "");
    const std::vector<pid_t> first = festival_processes();
    ASSERT_EQ(first.size(), 1U);
    std::string accented;
    for (int i = 0; i < 1000; ++i)
        accented += "\xc3\xa9"; // é
    EXPECT_THROW(pool.transcribe(dir(), script.string(), accented), FestivalTextError);
    EXPECT_NE(pool.transcribe(dir(), script.string(), "Hello world."), "");
    EXPECT_EQ(festival_processes(), first);
}

INSTANTIATE_TEST_SUITE_P(, FestivalPrograms, testing::ValuesIn(test::festival_programs),
                         testing::PrintToStringParamName());

} // namespace
} // namespace tts
