#include "speechd_module/playback_pace.h"

#include <gtest/gtest.h>

namespace tts::speechd {
namespace {

using namespace std::chrono_literals;
using Clock = PlaybackPace::Clock;

TEST(PlaybackPace, SendsAtOnceUpToTheLeadThenAtThePlayingRate)
{
    PlaybackPace pace(1000, 200ms); // 1000 samples a second, 200 samples ahead at most
    const Clock::time_point start{};
    EXPECT_EQ(pace.wait_before(100, start), Clock::duration::zero());
    EXPECT_EQ(pace.wait_before(100, start), Clock::duration::zero());
    EXPECT_EQ(pace.wait_before(100, start), Clock::duration::zero()); // 200 ahead: at the lead
    // 300 sent, none played: 100 over the lead, a tenth of a second to wait.
    EXPECT_NEAR(std::chrono::duration<double>(pace.wait_before(100, start)).count(), 0.1, 1e-9);
    // After 0.2 s, 200 are played and 200 ahead.
    EXPECT_EQ(pace.wait_before(100, start + 200ms), Clock::duration::zero());
}

TEST(PlaybackPace, KeepsNoCreditWhenTheServerWasSlowerThanPlayback)
{
    PlaybackPace pace(1000, 200ms);
    const Clock::time_point start{};
    EXPECT_EQ(pace.wait_before(100, start), Clock::duration::zero());
    // Five seconds later the 100 samples are long played; the queue starts again from empty,
    // so a burst after the gap may again run only 200 ahead.
    const Clock::time_point later = start + 5s;
    EXPECT_EQ(pace.wait_before(200, later), Clock::duration::zero());
    EXPECT_EQ(pace.wait_before(100, later), Clock::duration::zero());
    EXPECT_NEAR(std::chrono::duration<double>(pace.wait_before(100, later)).count(), 0.1, 1e-9);
}

} // namespace
} // namespace tts::speechd
