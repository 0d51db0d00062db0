// The Festival pool's lending on its own, without threads or processes: the pipes lent and
// given back are never started, and the time is the test's.

#include "pools/festival_lending.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tts {
namespace {

using namespace std::chrono_literals;
using Clock = FestivalLending::Clock;

const std::string folder = "/festival";
const FestivalScript script("a.scm");
const FestivalScript other_script("b.scm");
constexpr std::size_t short_text = 12;
constexpr std::size_t long_text = short_text_bytes + 1;
const Clock::time_point start_time{};

FestivalLending::Borrowing asking(const FestivalScript& asked, std::size_t text_bytes = short_text)
{
    return {festival_pool_key(folder, asked), folder, &asked, is_long_analysis(text_bytes)};
}

// Lends to `borrowing`, failing the test when nothing can be had.
std::unique_ptr<FestivalPipe> borrow(FestivalLending& lending, const FestivalLending::Borrowing& borrowing)
{
    std::optional<FestivalLending::Loan> loan = lending.lend(borrowing);
    if (!loan) {
        ADD_FAILURE() << "nothing lent to " << borrowing.script->path();
        return std::make_unique<FestivalPipe>();
    }
    return std::move(loan->pipe);
}

// Ends every queued start with a ready process at `now`; the scripts started, in order.
std::vector<std::string> start_queued(FestivalLending& lending, Clock::time_point now = start_time)
{
    std::vector<std::string> started;
    while (lending.start_queued()) {
        const FestivalLending::Start start = lending.next_start();
        started.push_back(start.script.path());
        lending.start_ended(start.key, std::make_unique<FestivalPipe>(), now);
    }
    return started;
}

void give_back(FestivalLending& lending, const FestivalLending::Borrowing& borrowing,
               std::unique_ptr<FestivalPipe> pipe, Clock::time_point now = start_time)
{
    lending.give_back(borrowing.key, borrowing.long_analysis, std::move(pipe), false, now);
}

TEST(FestivalLending, AnIdleProcessGoesToItsScriptTheMostRecentFirstAndOneHoldingALongUtteranceToLongTexts)
{
    FestivalLending lending({.max_processes = 4});
    std::unique_ptr<FestivalPipe> first = borrow(lending, asking(script));
    std::unique_ptr<FestivalPipe> second = borrow(lending, asking(script, long_text));
    std::unique_ptr<FestivalPipe> third = borrow(lending, asking(script));
    const FestivalPipe* const first_pipe = first.get();
    const FestivalPipe* const long_pipe = second.get();
    const FestivalPipe* const third_pipe = third.get();
    give_back(lending, asking(script, long_text), std::move(second), start_time);
    give_back(lending, asking(script), std::move(first), start_time + 1s);
    give_back(lending, asking(script), std::move(third), start_time + 2s);
    EXPECT_EQ(lending.idle(), 3U);
    EXPECT_FALSE(lending.start_queued());

    // A short text: the most recently given back of those without a long utterance.
    std::unique_ptr<FestivalPipe> short_one = borrow(lending, asking(script));
    EXPECT_EQ(short_one.get(), third_pipe);
    // A long text: the one that holds a long utterance, though another came back later.
    std::unique_ptr<FestivalPipe> long_one = borrow(lending, asking(script, long_text));
    EXPECT_EQ(long_one.get(), long_pipe);
    // Another script's request does not take this script's idle process while below the bound.
    std::unique_ptr<FestivalPipe> other = borrow(lending, asking(other_script));
    EXPECT_NE(other.get(), first_pipe);
    EXPECT_EQ(lending.processes_of(festival_pool_key(folder, other_script)), 1U);
    EXPECT_EQ(lending.idle(), 1U);
}

TEST(FestivalLending, AtTheBoundTheLongestIdleProcessOfAnotherScriptMakesRoomElseTheRequestWaits)
{
    FestivalLending lending({.max_processes = 2});
    std::unique_ptr<FestivalPipe> older = borrow(lending, asking(other_script));
    std::unique_ptr<FestivalPipe> newer = borrow(lending, asking(other_script));
    const FestivalPipe* const older_pipe = older.get();
    give_back(lending, asking(other_script), std::move(older), start_time);
    give_back(lending, asking(other_script), std::move(newer), start_time + 1s);

    std::optional<FestivalLending::Loan> loan = lending.lend(asking(script));
    ASSERT_TRUE(loan);
    EXPECT_EQ(loan->retired.get(), older_pipe);
    EXPECT_EQ(lending.processes(), 2U);
    EXPECT_EQ(lending.processes_of(festival_pool_key(folder, other_script)), 1U);
    // Now the bound is reached with nothing idle of another script.
    std::unique_ptr<FestivalPipe> last = borrow(lending, asking(other_script));
    EXPECT_FALSE(lending.lend(asking(script)));
    EXPECT_FALSE(lending.lend(asking(other_script)));
}

TEST(FestivalLending, TakingTheLastIdleProcessQueuesASpareWithinTheBoundAndTheSpareLimit)
{
    struct Case {
        const char* name;
        std::size_t max_processes;
        std::size_t spare_lent_limit;
        std::size_t already_lent; // of another script, before the floor's process is taken
        bool spare;
    };
    const std::vector<Case> cases = {
        {"room and no limit", 4, 0, 0, true},
        {"room under the limit", 4, 2, 0, true},
        {"at the spare limit", 4, 2, 1, false},
        {"at the bound", 2, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FestivalLending lending({.max_processes = c.max_processes, .spare_lent_limit = c.spare_lent_limit});
        lending.keep_warm(folder, {script});
        EXPECT_EQ(start_queued(lending), std::vector<std::string>{script.path()});
        std::vector<std::unique_ptr<FestivalPipe>> lent;
        for (std::size_t k = 0; k < c.already_lent; ++k)
            lent.push_back(borrow(lending, asking(other_script)));
        lent.push_back(borrow(lending, asking(script)));
        EXPECT_EQ(lending.start_queued(), c.spare);
        if (!c.spare)
            continue;
        // While the spare starts, the script's next request waits for it rather than
        // start another.
        const FestivalLending::Start spare = lending.next_start();
        EXPECT_EQ(spare.script.path(), script.path());
        EXPECT_FALSE(lending.lend(asking(script)));
        lending.start_ended(spare.key, std::make_unique<FestivalPipe>(), start_time);
        EXPECT_TRUE(lending.lend(asking(script)));
    }
}

TEST(FestivalLending, LongAnalysesLeaveAProcessToShortTextsAndStartTheirOwnBesideAnotherLongOne)
{
    {
        // Of three processes, long analyses hold two.
        FestivalLending lending({.max_processes = 3});
        std::unique_ptr<FestivalPipe> first = borrow(lending, asking(script, long_text));
        std::unique_ptr<FestivalPipe> second = borrow(lending, asking(script, long_text));
        EXPECT_FALSE(lending.lend(asking(script, long_text)));
        std::unique_ptr<FestivalPipe> short_one = borrow(lending, asking(script));
        give_back(lending, asking(script), std::move(short_one));
        EXPECT_FALSE(lending.lend(asking(script, long_text))) << "the short text's process went to a long analysis";
        give_back(lending, asking(script, long_text), std::move(first));
        EXPECT_TRUE(lending.lend(asking(script, long_text)));
    }
    {
        // While one long analysis runs, the next starts its own process and leaves the
        // script's last idle one to short texts.
        FestivalLending lending({.max_processes = 4});
        lending.keep_warm(folder, {script});
        start_queued(lending);
        std::unique_ptr<FestivalPipe> first_long = borrow(lending, asking(script, long_text));
        start_queued(lending);
        ASSERT_EQ(lending.idle(), 1U);
        std::unique_ptr<FestivalPipe> second_long = borrow(lending, asking(script, long_text));
        EXPECT_EQ(lending.idle(), 1U) << "the spare stays for short texts";
        EXPECT_EQ(lending.processes(), 3U);
    }
    {
        // A pool of one process keeps none back.
        FestivalLending single({.max_processes = 1});
        EXPECT_TRUE(single.lend(asking(script, long_text)));
    }
}

TEST(FestivalLending, AProcessThatEndedFreesItsPlaceUnlessItWasKilledForACancellation)
{
    struct Case {
        const char* name;
        std::size_t max_processes;
        bool in_floor;
        bool cancelled;
        std::size_t processes_after;
        bool start_queued;
    };
    const std::vector<Case> cases = {
        {"failed, no floor", 3, false, false, 0, false},
        {"failed, the floor's only process", 1, true, false, 1, true},
        {"failed, the floor's with a spare", 3, true, false, 1, false},
        {"cancelled, no floor", 3, false, true, 1, true},
        {"cancelled, the floor's with a spare", 3, true, true, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FestivalLending lending({.max_processes = c.max_processes});
        if (c.in_floor) {
            lending.keep_warm(folder, {script});
            start_queued(lending);
        }
        std::unique_ptr<FestivalPipe> lent = borrow(lending, asking(script));
        // Taking the floor's process started a spare where the bound allows.
        start_queued(lending);
        lending.give_back(festival_pool_key(folder, script), false, nullptr, c.cancelled, start_time);
        EXPECT_EQ(lending.processes(), c.processes_after);
        EXPECT_EQ(lending.start_queued(), c.start_queued);
        if (c.start_queued) {
            EXPECT_EQ(lending.next_start().script.path(), script.path());
        }
    }
}

TEST(FestivalLending, IdleProcessesAboveTheFloorRetireOldestFirstAndTheirRoomRefillsTheFloor)
{
    FestivalLending lending({.max_processes = 2, .idle_limit = 10s});
    lending.keep_warm(folder, {script});
    start_queued(lending, start_time);
    // The floor's script gets a second process; the floor then moves to another script,
    // which has no room until one retires.
    std::unique_ptr<FestivalPipe> first = borrow(lending, asking(script));
    start_queued(lending, start_time + 1s);
    give_back(lending, asking(script), std::move(first), start_time + 2s);
    lending.keep_warm(folder, {other_script});
    EXPECT_FALSE(lending.start_queued()) << "the pool is at its bound";

    FestivalLending::Retirement early = lending.retire_idle(start_time + 5s);
    EXPECT_TRUE(early.expired.empty());
    ASSERT_TRUE(early.next_due);
    EXPECT_EQ(*early.next_due, start_time + 11s);
    // The spare, idle since 1 s, retires first; its room goes to the new floor's script.
    FestivalLending::Retirement due = lending.retire_idle(start_time + 11s);
    EXPECT_EQ(due.expired.size(), 1U);
    EXPECT_EQ(start_queued(lending), std::vector<std::string>{other_script.path()});
    EXPECT_EQ(lending.processes_of(festival_pool_key(folder, script)), 1U);
    due = lending.retire_idle(start_time + 12s);
    EXPECT_EQ(due.expired.size(), 1U);
    EXPECT_EQ(lending.processes_of(festival_pool_key(folder, script)), 0U);
    // The floor's only process stays however long it is idle.
    EXPECT_TRUE(lending.retire_idle(start_time + 1h).expired.empty());
    EXPECT_EQ(lending.processes(), 1U);
}

TEST(FestivalLending, SparesAheadStartRightAfterTheFirstScriptsProcessWhereTheBoundLeavesRoomAfterTheFloor)
{
    struct Case {
        const char* name;
        std::size_t max_processes;
        std::vector<FestivalScript> floor;
        std::vector<std::string> started;
    };
    const std::vector<Case> cases = {
        {"room for the spare", 4, {script, other_script}, {"a.scm", "a.scm", "b.scm"}},
        {"room for the floor only", 2, {script, other_script}, {"a.scm", "b.scm"}},
        {"one script", 2, {script}, {"a.scm", "a.scm"}},
        {"a pool of one", 1, {script}, {"a.scm"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FestivalLending lending({.max_processes = c.max_processes, .spares_ahead = 1});
        lending.keep_warm(folder, c.floor);
        EXPECT_TRUE(lending.starting());
        EXPECT_EQ(start_queued(lending), c.started);
        EXPECT_FALSE(lending.starting());
        EXPECT_EQ(lending.idle(), c.started.size());
        // The same floor again starts nothing more.
        lending.keep_warm(folder, c.floor);
        EXPECT_FALSE(lending.start_queued());
    }
}

TEST(FestivalLending, TheFloorStartsInTheOrderGivenAndAFailedStartFreesItsPlace)
{
    FestivalLending lending({.max_processes = 2});
    lending.keep_warm(folder, {other_script, script, other_script});
    ASSERT_TRUE(lending.start_queued());
    const FestivalLending::Start first = lending.next_start();
    EXPECT_EQ(first.script.path(), other_script.path());
    EXPECT_EQ(first.festival_dir, folder);
    const FestivalLending::Start second = lending.next_start();
    EXPECT_EQ(second.script.path(), script.path());
    EXPECT_FALSE(lending.start_queued());
    lending.start_ended(first.key, nullptr, start_time);
    lending.start_ended(second.key, std::make_unique<FestivalPipe>(), start_time);
    EXPECT_EQ(lending.processes(), 1U);
    EXPECT_EQ(lending.idle(), 1U);
    // The failed script's request starts its own process.
    std::optional<FestivalLending::Loan> loan = lending.lend(asking(other_script));
    ASSERT_TRUE(loan);
    EXPECT_EQ(lending.processes(), 2U);
    // An empty folder gives an empty floor.
    lending.keep_warm("", {script});
    EXPECT_FALSE(lending.start_queued());
}

} // namespace
} // namespace tts
