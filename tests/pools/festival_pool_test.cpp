#include "pools/festival_pool.h"

#include "ordered_request.h"

#include "slicing/slice_boundary.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <mutex>
#include <thread>
#include <vector>

namespace tts {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::OrderedRequest;

// A Festival folder whose "festival" is the fake: each process leaves started.<pid> and
// input.<pid> (every line it read) there.
class FestivalPoolTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ::signal(SIGPIPE, SIG_IGN); }

    void SetUp() override
    {
        fs::create_symlink(fs::path(TTS_SOURCE_DIR) / "tests/transcription/fake_festival.sh",
                           folder.path() / "festival");
        test::write_file(script, "(define (marker) \"script\")\n");
    }

    std::vector<std::string> processes_started() const
    {
        std::vector<std::string> pids;
        for (const auto& entry : fs::directory_iterator(folder.path()))
            if (entry.path().filename().string().starts_with("started."))
                pids.push_back(entry.path().extension().string().substr(1));
        return pids;
    }

    std::string input_of(const std::string& pid) const { return test::read_file(folder.path() / ("input." + pid)); }

    static bool alive(const std::string& pid) { return ::kill(std::stoi(pid), 0) == 0; }

    // Waits until `condition` holds, for at most ten seconds.
    template <class Condition>
    static bool eventually(Condition condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    std::string dir() const { return folder.path().string(); }

    // Transcribes `text` with the test's script on a thread of its own, as the request
    // `host`; `cancelled` is set when it ends cancelled.
    std::jthread transcribe_as(OrderedRequest& host, FestivalPool& pool, const std::string& text,
                               std::atomic<bool>& cancelled) const
    {
        return std::jthread([this, &host, &pool, text, &cancelled] {
            set_current_slice_host(&host);
            try {
                pool.transcribe(dir(), script, text);
            } catch (const RequestCancelled&) {
                cancelled = true;
            }
            set_current_slice_host(nullptr);
        });
    }

    test::TempDir folder;
    const std::string script = (folder.path() / "script.scm").string();
};

TEST_F(FestivalPoolTest, MoreRequestsThanProcessesAreAllAnsweredByAtMostTheBound)
{
    FestivalPool pool({.max_processes = 2});
    std::vector<std::string> results(8);
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < results.size(); ++i)
            threads.emplace_back([&, i] { results[i] = pool.transcribe(dir(), script, "lines " + std::to_string(i + 1)); });
    }
    for (std::size_t i = 0; i < results.size(); ++i) {
        // Each answer is its own request's: phones ph1 up to ph<i+1>, no more.
        EXPECT_NE(results[i].find("-ph" + std::to_string(i + 1) + "+"), std::string::npos) << results[i];
        EXPECT_EQ(results[i].find("-ph" + std::to_string(i + 2) + "+"), std::string::npos) << results[i];
    }
    EXPECT_LE(processes_started().size(), 2U);
    EXPECT_EQ(pool.counts().processes, processes_started().size());
    EXPECT_EQ(pool.counts().idle, pool.counts().processes);
}

TEST_F(FestivalPoolTest, FailedDialoguesKillTheirProcessAndTheNextRequestGetsAFreshOne)
{
    const std::vector<std::pair<std::string, std::string>> failures = {
        {"error", "Error from festival: SIOD ERROR: unbound variable : convert_text\n"},
        {"die", "Error from festival: the process ended before replying"},
    };
    FestivalPool pool({.max_processes = 1});
    for (const auto& [text, message] : failures) {
        try {
            pool.transcribe(dir(), script, text);
            ADD_FAILURE() << text << " must fail";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), message);
        }
        EXPECT_EQ(pool.counts().processes, 0U) << text;
        EXPECT_NE(pool.transcribe(dir(), script, "lines 1").find("-ph1+"), std::string::npos) << text;
    }
    const auto pids = processes_started();
    ASSERT_EQ(pids.size(), 3U);
    std::size_t living = 0;
    for (const auto& pid : pids) {
        // Every process got the script before its first command.
        EXPECT_TRUE(input_of(pid).starts_with("(define (marker)")) << input_of(pid);
        living += alive(pid) ? 1 : 0;
    }
    EXPECT_EQ(living, 1U);
}

TEST_F(FestivalPoolTest, PhrasesHoldTheirProcessUntilTheyGoAndAFailedStartFreesItsPlace)
{
    FestivalPool pool({.max_processes = 1});
    {
        const std::unique_ptr<PhraseSource> phrases = pool.phrases(dir(), script, "lines 2");
        EXPECT_EQ(pool.counts().processes, 1U);
        EXPECT_EQ(pool.counts().idle, 0U);
        EXPECT_EQ(phrases->label_count(), 2U);
        EXPECT_NE(phrases->next_phrase().find("-ph2+"), std::string::npos);
    }
    EXPECT_EQ(pool.counts().idle, 1U);
    EXPECT_THROW(pool.phrases(dir(), script, "error"), std::runtime_error);
    EXPECT_EQ(pool.counts().processes, 0U);
    EXPECT_NE(pool.transcribe(dir(), script, "lines 1").find("-ph1+"), std::string::npos);
}

TEST_F(FestivalPoolTest, TimedOutProcessIsKilledAndReplaced)
{
    // The limit on a silent reply also covers the replacement's start and first answer,
    // which the fake computes in forked subshells whose processor time its own clock
    // ticks do not show: on a loaded machine that took over 200 ms of silence.
    FestivalPool pool({.max_processes = 1, .reply_limit = 2s});
    EXPECT_THROW(pool.transcribe(dir(), script, "hang"), std::runtime_error);
    EXPECT_EQ(pool.counts().processes, 0U);
    EXPECT_NE(pool.transcribe(dir(), script, "lines 2").find("-ph2+"), std::string::npos);
    EXPECT_EQ(processes_started().size(), 2U);
}

TEST_F(FestivalPoolTest, IdleProcessesQuitAfterTheIdleLimit)
{
    FestivalPool pool({.max_processes = 2, .idle_limit = 300ms});
    pool.transcribe(dir(), script, "lines 1");
    EXPECT_EQ(pool.counts().idle, 1U);
    ASSERT_TRUE(eventually([&] { return pool.counts().processes == 0; }));
    const auto pids = processes_started();
    ASSERT_EQ(pids.size(), 1U);
    EXPECT_TRUE(eventually([&] { return input_of(pids[0]).ends_with("(quit)\n"); })) << input_of(pids[0]);
    // A later request starts a new process.
    pool.transcribe(dir(), script, "lines 1");
    EXPECT_EQ(processes_started().size(), 2U);
}

TEST_F(FestivalPoolTest, ProcessesServeOnlyTheirOwnScriptAndAtTheBoundTheIdleOneMakesRoom)
{
    const std::string other_script = (folder.path() / "other.scm").string();
    test::write_file(other_script, "(define (other) 1)\n");
    FestivalPool pool({.max_processes = 1});
    pool.transcribe(dir(), script, "lines 1");
    pool.transcribe(dir(), other_script, "lines 1");
    pool.transcribe(dir(), other_script, "lines 1");
    const auto pids = processes_started();
    ASSERT_EQ(pids.size(), 2U);
    EXPECT_EQ(pool.counts().processes, 1U);
    for (const auto& pid : pids) {
        const std::string input = input_of(pid);
        if (input.starts_with("(define (marker)"))
            EXPECT_TRUE(eventually([&] { return input_of(pid).ends_with("(quit)\n"); })) << input_of(pid);
        else
            EXPECT_TRUE(input.starts_with("(define (other)")) << input;
    }
}


TEST_F(FestivalPoolTest, WaitingRequestsAreServedLeastWorkFirstWithTiesByArrival)
{
    struct Waiter {
        const char* name;
        bool scheduled; // a request of the scheduler, or a caller outside it
        ServiceOrder order;
        // Of the text to be analysed: counts as work to come.
        std::size_t text_bytes = 0;
    };
    // In the order they start waiting.
    const std::vector<Waiter> waiters = {
        {"long, early", true, {30ms, 1}},
        {"outside, first", false, {}},
        {"short, late", true, {10ms, 7}},
        {"short, earlier", true, {10ms, 4}},
        {"new", true, {0ms, 9}},
        {"outside, second", false, {}},
        {"longest", true, {400ms, 0}},
        {"new, with a long text", true, {0ms, 10}, 1000},
    };
    const std::vector<std::string> expected = {"outside, first", "outside, second", "new", "short, earlier",
                                               "short, late", "long, early", "longest",
                                               "new, with a long text"};
    FestivalPool pool({.max_processes = 1});
    std::mutex served_mutex;
    std::vector<std::string> served;
    {
        // The only process is borrowed while every waiter comes.
        std::optional<FestivalPool::Lease> held;
        held.emplace(pool, dir(), script);
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < waiters.size(); ++i) {
            threads.emplace_back([&, i] {
                OrderedRequest request(waiters[i].order);
                if (waiters[i].scheduled)
                    set_current_slice_host(&request);
                {
                    const FestivalPool::Lease lease(pool, dir(), script, waiters[i].text_bytes);
                    const std::lock_guard lock(served_mutex);
                    served.push_back(waiters[i].name);
                }
                set_current_slice_host(nullptr);
            });
            ASSERT_TRUE(eventually([&] { return pool.counts().waiting == i + 1; }));
        }
        held.reset();
    }
    EXPECT_EQ(served, expected);
    EXPECT_EQ(pool.counts().waiting, 0U);
}

TEST_F(FestivalPoolTest, AWaitingRequestWhoseClientLeftStopsWaitingAndTheNextIsServed)
{
    FestivalPool pool({.max_processes = 1});
    std::optional<FestivalPool::Lease> held;
    held.emplace(pool, dir(), script);
    OrderedRequest leaving({0ms, 1});
    std::atomic<bool> cancelled_seen = false;
    const std::jthread waiting = transcribe_as(leaving, pool, "lines 1", cancelled_seen);
    ASSERT_TRUE(eventually([&] { return pool.counts().waiting == 1; }));
    leaving.cancelled_ = true;
    ASSERT_TRUE(eventually([&] { return cancelled_seen.load(); }));
    EXPECT_EQ(pool.counts().waiting, 0U);
    EXPECT_EQ(pool.counts().processes, 1U);
    held.reset();
    EXPECT_NE(pool.transcribe(dir(), script, "lines 2").find("-ph2+"), std::string::npos);
    EXPECT_EQ(pool.counts().processes, 1U);
}

TEST_F(FestivalPoolTest, AProcessKilledByACancellationIsReplacedSoThePoolKeepsItsFloorAndSpare)
{
    FestivalPool pool({.max_processes = 3});
    pool.keep_warm(dir(), {script});
    ASSERT_TRUE(eventually([&] { return pool.counts().idle == 1; }));
    OrderedRequest leaving({0ms, 1});
    std::atomic<bool> cancelled_seen = false;
    const std::jthread analysing = transcribe_as(leaving, pool, "hang", cancelled_seen);
    // The floor's process analyses; taking it started a spare.
    ASSERT_TRUE(eventually([&] { return pool.counts().processes == 2 && pool.counts().idle == 1; }));
    ASSERT_EQ(processes_started().size(), 2U);
    leaving.cancelled_ = true;
    ASSERT_TRUE(eventually([&] { return cancelled_seen.load(); }));
    // The killed process's place is filled by a third one, started in the background.
    EXPECT_TRUE(eventually([&] { return pool.counts().idle == 2 && processes_started().size() == 3; }))
        << pool.counts().processes << " processes, " << pool.counts().idle << " idle";
    EXPECT_EQ(pool.counts().processes, 2U);
    std::size_t living = 0;
    for (const std::string& pid : processes_started())
        living += alive(pid) ? 1 : 0;
    EXPECT_EQ(living, 2U) << "the analysing process was killed";
    // A failed dialogue, unlike a cancellation, leaves its place to the next request.
    EXPECT_THROW(pool.transcribe(dir(), script, "die"), std::runtime_error);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(pool.counts().processes, 1U);
}

TEST_F(FestivalPoolTest, LongAnalysesLeaveOneProcessToShortTexts)
{
    constexpr std::size_t long_text = short_text_bytes + 1;
    {
        // Of three processes, long analyses hold two; the third waits for one of them.
        FestivalPool pool({.max_processes = 3});
        std::optional<FestivalPool::Lease> first_long;
        first_long.emplace(pool, dir(), script, long_text);
        const FestivalPool::Lease second_long(pool, dir(), script, long_text);
        std::atomic<bool> third_served = false;
        std::jthread third([&] {
            const FestivalPool::Lease lease(pool, dir(), script, long_text);
            third_served = true;
        });
        ASSERT_TRUE(eventually([&] { return pool.counts().waiting == 1; }));
        {
            // A short text is served at once, however many long ones wait.
            const FestivalPool::Lease short_text(pool, dir(), script, short_text_bytes);
            EXPECT_EQ(pool.counts().waiting, 1U);
            EXPECT_FALSE(third_served);
        }
        std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(third_served) << "the short text's process went to a long analysis";
        first_long.reset();
        EXPECT_TRUE(eventually([&] { return third_served.load(); }));
    }
    {
        // While one long analysis runs, the next starts its own process and leaves the
        // script's last idle one, already started, to a short text.
        FestivalPool pool({.max_processes = 3});
        pool.keep_warm(dir(), {script});
        ASSERT_TRUE(eventually([&] { return pool.counts().idle == 1; }));
        const FestivalPool::Lease first_long(pool, dir(), script, long_text);
        // Taking the last idle process started a spare.
        ASSERT_TRUE(eventually([&] { return pool.counts().idle == 1; }));
        FestivalPool::Lease second_long(pool, dir(), script, long_text);
        EXPECT_FALSE(second_long.pipe().is_running());
        EXPECT_EQ(pool.counts().idle, 1U);
        FestivalPool::Lease short_text(pool, dir(), script, 12);
        EXPECT_TRUE(short_text.pipe().is_running());
    }
    {
        // A pool of one process keeps none back.
        FestivalPool single({.max_processes = 1});
        const FestivalPool::Lease long_analysis(single, dir(), script, long_text);
        EXPECT_EQ(single.counts().processes, 1U);
    }
}

TEST_F(FestivalPoolTest, AProcessThatAnalysedALongTextGoesToLongAnalysesBeforeShortTexts)
{
    constexpr std::size_t long_text = short_text_bytes + 1;
    FestivalPool pool({.max_processes = 3});
    pool.keep_warm(dir(), {script});
    ASSERT_TRUE(eventually([&] { return pool.counts().idle == 1; }));
    const FestivalPipe* long_process = nullptr;
    {
        FestivalPool::Lease first_long(pool, dir(), script, long_text);
        long_process = &first_long.pipe();
        // Its spare is ready before the long analysis ends.
        ASSERT_TRUE(eventually([&] { return pool.counts().idle == 1; }));
    }
    // The process given back last is idle beside the spare: Festival would free the long
    // utterance at the start of the short text's analysis.
    const FestivalPipe* short_process = nullptr;
    {
        FestivalPool::Lease short_text(pool, dir(), script, 12);
        short_process = &short_text.pipe();
        EXPECT_NE(short_process, long_process);
    }
    FestivalPool::Lease next_long(pool, dir(), script, long_text);
    EXPECT_EQ(&next_long.pipe(), long_process);
    EXPECT_EQ(pool.counts().processes, 2U);
}

// Processes ready ahead of need: a floor of one per configured script, a spare when a
// request takes the last idle one.
class FestivalPoolReadinessTest : public FestivalPoolTest {
protected:
    void SetUp() override
    {
        FestivalPoolTest::SetUp();
        test::write_file(other_script, "(define (other) 1)\n");
    }

    // The processes that were sent `script_file` first.
    std::vector<std::string> processes_of_script(const fs::path& script_file) const
    {
        const std::string first_line = test::read_file(script_file);
        std::vector<std::string> pids;
        for (const std::string& pid : processes_started())
            if (input_of(pid).starts_with(first_line))
                pids.push_back(pid);
        return pids;
    }

    // The processes of the fake Festival in `festival_folder` that were sent `script_file` first.
    static std::vector<std::string> processes_of_script_in(const fs::path& festival_folder, const fs::path& script_file)
    {
        const std::string first_line = test::read_file(script_file);
        std::vector<std::string> pids;
        for (const auto& entry : fs::directory_iterator(festival_folder)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("input.") && test::read_file(entry.path()).starts_with(first_line))
                pids.push_back(name.substr(6));
        }
        return pids;
    }

    // Runs `text` on `script_file` while the test goes on.
    std::jthread request_in_background(FestivalPool& pool, const std::string& script_file, const std::string& text)
    {
        return std::jthread([this, &pool, script_file, text] { pool.transcribe(dir(), script_file, text); });
    }

    const std::string other_script = (folder.path() / "other.scm").string();
};

TEST_F(FestivalPoolReadinessTest, TheFloorsScriptsHaveAProcessWithTheirScriptBeforeAnyRequest)
{
    FestivalPool pool({.max_processes = 2});
    pool.keep_warm(dir(), {script, other_script});
    ASSERT_TRUE(eventually([&] { return pool.counts().idle == 2; }));
    // Each was sent its own script.
    EXPECT_TRUE(eventually([&] {
        return processes_of_script(script).size() == 1 && processes_of_script(other_script).size() == 1;
    }));
    // Each analysed the warm-up text before it was counted idle: Festival's first analysis
    // loads what the next ones find ready.
    std::string warm_up = festival_command(warm_up_text);
    while (!warm_up.empty() && warm_up.back() == '\n')
        warm_up.pop_back();
    for (const fs::path& file : {script, other_script})
        for (const std::string& pid : processes_of_script(file))
            EXPECT_NE(input_of(pid).find(warm_up), std::string::npos) << file;
    // Both scripts' requests are answered by the warm processes: none is started for them.
    EXPECT_NE(pool.transcribe(dir(), script, "lines 1").find("-ph1+"), std::string::npos);
    EXPECT_NE(pool.transcribe(dir(), other_script, "lines 2").find("-ph2+"), std::string::npos);
    EXPECT_EQ(processes_started().size(), 2U);
    EXPECT_EQ(pool.counts().processes, 2U);
}

TEST_F(FestivalPoolReadinessTest, AnIdlePoolKeepsOneProcessPerFloorScriptAndRetiresTheRest)
{
    FestivalPool pool({.max_processes = 4, .idle_limit = 300ms});
    pool.keep_warm(dir(), {script});
    ASSERT_TRUE(eventually([&] { return pool.counts().idle == 1; }));
    {
        // Three at once bring the script to three processes; one more serves another script.
        std::vector<std::jthread> requests;
        for (int i = 0; i < 3; ++i)
            requests.push_back(request_in_background(pool, script, "busy"));
        requests.push_back(request_in_background(pool, other_script, "lines 1"));
    }
    EXPECT_GE(processes_of_script(script).size(), 3U);
    ASSERT_TRUE(eventually([&] { return pool.counts().processes == 1; })) << pool.counts().processes;
    EXPECT_EQ(pool.processes_of(dir(), script), 1U);
    EXPECT_EQ(pool.processes_of(dir(), other_script), 0U);
    // It stays: three more idle limits later the floor's process is still there and alive.
    std::this_thread::sleep_for(900ms);
    EXPECT_EQ(pool.counts().processes, 1U);
    EXPECT_EQ(pool.counts().idle, 1U);
    // Every other process of the script was told to quit; the kept one answers the next request.
    std::vector<std::string> kept;
    for (const std::string& pid : processes_of_script(script))
        if (!input_of(pid).ends_with("(quit)\n"))
            kept.push_back(pid);
    ASSERT_EQ(kept.size(), 1U);
    pool.transcribe(dir(), script, "lines 1");
    EXPECT_NE(input_of(kept[0]).find("(convert_text \"lines 1\")"), std::string::npos) << input_of(kept[0]);
}

TEST_F(FestivalPoolReadinessTest, TakingTheLastIdleProcessStartsASpareUpToTheBound)
{
    struct Case {
        std::size_t bound;
        std::size_t expected_processes; // during a long request on the floor's process
    };
    for (const Case& c : {Case{3, 2}, Case{1, 1}}) {
        SCOPED_TRACE(c.bound);
        test::TempDir case_folder;
        fs::create_symlink(fs::path(TTS_SOURCE_DIR) / "tests/transcription/fake_festival.sh",
                           case_folder.path() / "festival");
        const std::string case_dir = case_folder.path().string();
        FestivalPool pool({.max_processes = c.bound});
        pool.keep_warm(case_dir, {script});
        ASSERT_TRUE(eventually([&] { return pool.counts().idle == 1; }));
        {
            std::jthread slow([&] { pool.transcribe(case_dir, script, "slow"); });
            // The floor's process is taken and the spare, if any, is ready.
            ASSERT_TRUE(eventually([&] {
                const FestivalPool::Counts counts = pool.counts();
                return counts.processes == c.expected_processes && counts.idle + 1 == c.expected_processes;
            }));
            if (c.bound > 1) {
                // The spare answers the concurrent request; taking it, the last idle one,
                // starts the third and last the bound allows.
                EXPECT_NE(pool.transcribe(case_dir, script, "lines 1").find("-ph1+"), std::string::npos);
                ASSERT_TRUE(eventually([&] { return pool.counts().processes == c.bound; }));
            }
        }
        EXPECT_TRUE(eventually([&] { return pool.counts().idle == pool.counts().processes; }));
        std::this_thread::sleep_for(100ms);
        EXPECT_LE(pool.counts().processes, c.bound);
        EXPECT_LE(processes_of_script_in(case_folder.path(), script).size(), c.bound);
    }
}

TEST_F(FestivalPoolReadinessTest, NoSpareStartsWhileTheSpareLimitsProcessesAreLent)
{
    FestivalPool pool({.max_processes = 4, .spare_lent_limit = 2});
    pool.keep_warm(dir(), {script});
    ASSERT_TRUE(eventually([&] { return pool.counts().idle == 1; }));
    std::jthread first = request_in_background(pool, script, "slow");
    // One lent: taking the last idle process started a spare.
    ASSERT_TRUE(eventually([&] { return pool.counts().processes == 2 && pool.counts().idle == 1; }));
    std::jthread second = request_in_background(pool, script, "slow");
    // Two lent, the limit: taking the spare starts none.
    ASSERT_TRUE(eventually([&] { return pool.counts().idle == 0; }));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(pool.counts().processes, 2U);
}

TEST_F(FestivalPoolReadinessTest, ANewFloorWarmsItsScriptsAndTheOldScriptsProcessRetires)
{
    FestivalPool pool({.max_processes = 4, .idle_limit = 300ms});
    pool.keep_warm(dir(), {script});
    ASSERT_TRUE(eventually([&] { return pool.counts().idle == 1; }));
    pool.keep_warm(dir(), {other_script});
    ASSERT_TRUE(eventually([&] { return pool.processes_of(dir(), script) == 0; }));
    EXPECT_EQ(pool.processes_of(dir(), other_script), 1U);
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(pool.counts().processes, 1U);
    ASSERT_EQ(processes_of_script(other_script).size(), 1U);
    EXPECT_TRUE(alive(processes_of_script(other_script)[0]));
    const std::vector<std::string> retired = processes_of_script(script);
    ASSERT_EQ(retired.size(), 1U);
    EXPECT_TRUE(eventually([&] { return input_of(retired[0]).ends_with("(quit)\n"); })) << input_of(retired[0]);
}

TEST_F(FestivalPoolReadinessTest, AFailedStartLeavesTheErrorToTheRequestAndADeadFloorProcessIsReplaced)
{
    const test::TempDir empty_folder;
    FestivalPool pool({.max_processes = 2});
    pool.keep_warm(empty_folder.path().string(), {script});
    ASSERT_TRUE(eventually([&] { return pool.counts().processes == 0; }));
    try {
        pool.transcribe(empty_folder.path().string(), script, "lines 1");
        ADD_FAILURE() << "a Festival folder without Festival must fail";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Can't execute specified application");
    }
    // The failed request's place in the floor is tried once more in the background.
    EXPECT_TRUE(eventually([&] { return pool.counts().processes == 0; }));
    // A floor process that dies with its dialogue is replaced in the background.
    FestivalPool single({.max_processes = 1});
    single.keep_warm(dir(), {script});
    ASSERT_TRUE(eventually([&] { return single.counts().idle == 1; }));
    EXPECT_THROW(single.transcribe(dir(), script, "die"), std::runtime_error);
    EXPECT_TRUE(eventually([&] { return single.counts().idle == 1 && processes_started().size() == 2; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(processes_started().size(), 2U);
}

} // namespace
} // namespace tts
