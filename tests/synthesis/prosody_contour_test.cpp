/*
 * Checks the prosody arithmetic twice: first one value at a time, for durations, contour points
 * and pitch shifts, then applied in place to a whole HTS state sequence. StateSequence builds that
 * sequence from plain vectors, so no voice is needed, and a test reads the edits back through its
 * accessors. The sequence tests combine what the single-value tests check: a contour gives each
 * state its factor or shift, which then changes that state's duration or pitch.
 */
#include "synthesis/prosody_contour.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numeric>
#include <vector>

namespace tts {
namespace {

struct DurationCase {
    std::size_t frames;
    double factor;
    bool extra_frame;
    std::size_t expected;
};

TEST(ProsodyContour, RescalesOneDurationRoundingHalfUpWithAtLeastOneFrame)
{
    // 5 x 0.5 = 2.5 rounds up to 3, and 5 x 0.49 = 2.45 goes down to 2. The minimum of one frame
    // comes before the extra one: 3 x 0.1 = 0.3 gives 1, then 2 with the extra frame. Negative,
    // zero and NaN factors end at one frame as well.
    const std::vector<DurationCase> cases = {
        {5, 1.0, false, 5},  {5, 2.0, false, 10}, {5, 2.0, true, 11},  {3, 0.1, false, 1},
        {3, 0.1, true, 2},   {3, 1.5, false, 5},  {5, 0.5, false, 3},  {5, 0.49, false, 2},
        {1, 0.0, false, 1},  {4, -2.0, false, 1}, {4, -2.0, true, 2},  {7, 1.25, false, 9},
        {2, 1.25, false, 3}, {2, 1.24, false, 2}, {1, NAN, false, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rescaled_duration(c.frames, c.factor, c.extra_frame), c.expected)
            << c.frames << " x " << c.factor << (c.extra_frame ? " +1" : "");
}

TEST(ProsodyContour, ContourStartsAtStartAndStopsShortOfFinish)
{
    // The value is start + (finish - start) x i / n, so the finish is approached but not reached:
    // 1 + 1 x 3 / 4 = 1.75.
    const std::array<double, 4> expected = {1.0, 1.25, 1.5, 1.75};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_DOUBLE_EQ(contour_value(1.0, 2.0, i, expected.size()), expected[i]) << i;
    EXPECT_DOUBLE_EQ(contour_value(3.0, -1.0, 1, 2), 1.0);
}

struct PitchCase {
    double log_f0;
    double semitones;
    double expected;
};

TEST(ProsodyContour, ShiftsLogF0BySemitonesWithTenHertzFloor)
{
    const double ln2 = std::log(2.0);
    const double ln10 = std::log(10.0);
    // Twelve semitones add ln 2. The floor is applied after the shift, even for a shift of zero: 0
    // + ln 2 = 0.69 lies below ln 10 = 2.30 and becomes ln 10.
    const std::vector<PitchCase> cases = {
        {5.0, 0.0, 5.0},
        {5.0, 12.0, 5.0 + ln2},
        {5.0, -12.0, 5.0 - ln2},
        {5.0, 6.0, 5.0 + ln2 / 2.0},
        {0.0, 0.0, ln10},
        {0.0, 12.0, ln10},
        {ln10 + 0.1, -12.0, ln10},
        {-1e10, 24.0, ln10},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(shifted_log_f0(c.log_f0, c.semitones), c.expected) << c.log_f0 << " + " << c.semitones;
}

// A state sequence of hand-made durations and two streams whose stream 1 holds three
// elements (static, delta, delta-delta) per state.
class StateSequence {
public:
    explicit StateSequence(std::vector<std::size_t> durations) : durations_(std::move(durations))
    {
        for (std::size_t i = 0; i < durations_.size(); ++i)
            log_f0_.push_back({4.0 + 0.5 * static_cast<double>(i), 0.25, -0.25});
        // The row pointers are taken once log_f0_ has its final size, as push_back may move its
        // elements.
        for (auto& mean : log_f0_)
            mean_rows_.push_back(mean.data());
        streams_[1].mean = mean_rows_.data();
        states_.sstream = streams_.data();
        states_.nstream = streams_.size();
        states_.duration = durations_.data();
        states_.total_state = durations_.size();
        states_.total_frame = std::accumulate(durations_.begin(), durations_.end(), std::size_t{0});
    }
    HTS_SStreamSet& states() { return states_; }
    const std::vector<std::size_t>& durations() const { return durations_; }
    const std::vector<std::array<double, 3>>& log_f0() const { return log_f0_; }

private:
    std::vector<std::size_t> durations_;
    std::vector<std::array<double, 3>> log_f0_;
    std::vector<double*> mean_rows_;
    std::array<HTS_SStream, 2> streams_{};
    // Points into the other members, so a copied object would still lead to the one it was copied
    // from.
    HTS_SStreamSet states_{};
};

struct SequenceCase {
    const char* name;
    double speed_start;
    double speed_finish;
    std::vector<bool> bits;
    std::vector<std::size_t> expected;
};

TEST(ProsodyContour, RescalesEveryStateAndKeepsTotalFrameEqualToTheSum)
{
    const std::vector<std::size_t> durations = {4, 4, 4, 4};
    // The factor for state i of 4 is start + (finish - start) x i / 4. From 2.0 to 0.0 that is 2,
    // 1.5, 1 and 0.5, so 4 frames become 8, 6, 4 and 2, and the two bits make the first two 9 and
    // 7. States beyond the last bit get no extra frame.
    const std::vector<SequenceCase> cases = {
        {"unchanged", 1.0, 1.0, {}, {4, 4, 4, 4}},
        {"doubled", 2.0, 2.0, {}, {8, 8, 8, 8}},
        {"ramp", 1.0, 2.0, {}, {4, 5, 6, 7}},
        {"bits", 1.0, 1.0, {true, false, false, true}, {5, 4, 4, 5}},
        {"shrunk below one frame", 0.1, 0.1, {false, true, false, false}, {1, 2, 1, 1}},
        {"slower to faster", 2.0, 0.0, {true, true}, {9, 7, 4, 2}},
    };
    for (const auto& c : cases) {
        StateSequence sequence(durations);
        EmotionProfile profile;
        profile.speed_start = c.speed_start;
        profile.speed_finish = c.speed_finish;
        profile.random_bits = c.bits;
        apply_duration_contour(sequence.states(), profile);
        EXPECT_EQ(sequence.durations(), c.expected) << c.name;
        EXPECT_EQ(sequence.states().total_frame, std::accumulate(c.expected.begin(), c.expected.end(), std::size_t{0}))
            << c.name;
    }
}

TEST(ProsodyContour, ShiftsOnlyTheStaticLogF0OfEveryState)
{
    StateSequence sequence({3, 3, 3, 3});
    const auto before = sequence.log_f0();
    EmotionProfile profile;
    profile.f0_finish = 24.0;
    apply_pitch_contour(sequence.states(), profile);
    // 0, 6, 12 and 18 semitones: the pitch times 1, the square root of 2, 2 and 2 times
    // the square root of 2.
    const std::array<double, 4> pitch_ratio = {1.0, 1.4142135623730951, 2.0, 2.8284271247461903};
    for (std::size_t i = 0; i < before.size(); ++i) {
        // The lowest mean is 4.0, above ln 10, so the floor does not disturb these ratios.
        EXPECT_NEAR(std::exp(sequence.log_f0()[i][0]) / std::exp(before[i][0]), pitch_ratio[i], 1e-12) << i;
        EXPECT_EQ(sequence.log_f0()[i][1], before[i][1]) << i;
        EXPECT_EQ(sequence.log_f0()[i][2], before[i][2]) << i;
    }
    EXPECT_EQ(sequence.durations(), (std::vector<std::size_t>{3, 3, 3, 3}));
}

} // namespace
} // namespace tts
