/*
 * Checks how a request string becomes the emotion profile used for an utterance: parsing it to a
 * start and finish class, choosing a stored profile with fallbacks, and taking a stretch of that
 * profile's random bits. A cursor per profile carries the position in the bits from one call to
 * the next, so the expected results depend on the order of the calls.
 */
#include "synthesis/emotion_request.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tts {
namespace {

using E = EmotionClass;

struct RequestCase {
    std::string request;
    EmotionKey expected;
};

TEST(EmotionRequest, ParsesItemsKeysAndValues)
{
    // Expected pairs are start, then finish. The cases fix that letter case and surrounding blanks
    // don't matter, that a later item replaces an earlier one with the same key, and that an
    // unknown key, an unknown value or an item with a second colon leaves the class at other.
    const std::vector<RequestCase> cases = {
        {"", {E::other, E::other}},
        {"emo-start:happiness;emo-finish:boredom", {E::positive, E::negative}},
        {"emo-start:happiness;emo-start", {E::other, E::other}},
        {"emo-start:happiness:x", {E::other, E::other}},
        {" emo-start", {E::other, E::other}},
        {";;emo-finish:Positive;;", {E::other, E::positive}},
        {"emo-start: negative", {E::negative, E::other}},
        {"Emo-Start:NEGATIVE", {E::negative, E::other}},
        {"  emo-start \t:\tneutral  ", {E::neutral, E::other}},
        {"emo-start:neutral;emo-start:positive", {E::positive, E::other}},
        {"emo-start::neutral", {E::other, E::other}},
        {"emo-finish:", {E::other, E::other}},
        {"emo-start:unknown;emo-finish:negative;other:positive", {E::other, E::negative}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_emotion_request(c.request), c.expected) << '"' << c.request << '"';
}

struct FallbackCase {
    std::string name;
    std::vector<EmotionKey> stored;
    std::string request;
    // The speed_start of the profile that must be used: stored profile k has k + 2.
    double expected_speed;
};

TEST(EmotionRequest, FallsBackToNeutralFinishThenNeutralPairThenDefault)
{
    // In "neutral pair" the request is positive to negative. Neither that pair nor positive to
    // neutral is stored, so the neutral pair at index 1 is used, with speed 1 + 2 = 3.0. An
    // expected 1.0 stands for the default profile, a speed no stored profile has.
    const std::vector<FallbackCase> cases = {
        {"exact", {{E::positive, E::negative}, {E::positive, E::neutral}}, "emo-start:happiness;emo-finish:boredom",
         2.0},
        {"start to neutral", {{E::positive, E::neutral}, {E::neutral, E::neutral}},
         "emo-start:positive;emo-finish:negative", 2.0},
        {"neutral pair", {{E::negative, E::neutral}, {E::neutral, E::neutral}},
         "emo-start:positive;emo-finish:negative", 3.0},
        {"empty request uses other-other", {{E::other, E::other}, {E::neutral, E::neutral}}, "", 2.0},
        {"empty request uses other-neutral", {{E::other, E::neutral}, {E::neutral, E::neutral}}, "", 2.0},
        {"no match", {{E::positive, E::positive}}, "emo-start:negative", 1.0},
        {"empty table", {}, "emo-start:negative", 1.0},
    };
    for (const auto& c : cases) {
        EmotionTable table;
        for (std::size_t k = 0; k < c.stored.size(); ++k) {
            table[c.stored[k]].speed_start = static_cast<double>(k) + 2.0;
            table[c.stored[k]].random_bits = {true, false, true};
        }
        EmotionCursors cursors;
        const EmotionProfile chosen = select_emotion_profile(table, cursors, c.request, 3);
        EXPECT_EQ(chosen.speed_start, c.expected_speed) << c.name;
        // The sum over all cursors shows that the call moved them by three states in total, or not
        // at all when the default profile was used.
        std::uint32_t advanced = 0;
        for (const auto& [key, cursor] : cursors)
            advanced += cursor;
        if (c.expected_speed == 1.0) {
            EXPECT_TRUE(chosen.random_bits.empty()) << c.name;
            EXPECT_EQ(chosen.f0_start, 0.0) << c.name;
            EXPECT_EQ(chosen.f0_finish, 0.0) << c.name;
            EXPECT_EQ(chosen.speed_finish, 1.0) << c.name;
            EXPECT_EQ(advanced, 0U) << c.name;
        } else {
            EXPECT_EQ(chosen.random_bits.size(), 3U) << c.name;
            EXPECT_EQ(advanced, 3U) << c.name;
        }
    }
}

TEST(EmotionRequest, TakesStoredBitsThenAlternatingFillAndAdvancesCursor)
{
    const EmotionProfile stored{.f0_start = 2.0, .f0_finish = 4.0, .speed_start = 0.5, .speed_finish = 1.5,
                                .random_bits = {true, true, false}};
    std::uint32_t cursor = 0;

    const EmotionProfile first = take_emotion_profile(stored, cursor, 5);
    // The three stored bits come first. From there on the fill is true at even places of the copy
    // and false at odd ones: place 3 gives false, place 4 true.
    EXPECT_EQ(first.random_bits, (std::vector<bool>{true, true, false, false, true}));
    EXPECT_EQ(cursor, 5U);
    EXPECT_EQ(first.f0_start, 2.0);
    EXPECT_EQ(first.f0_finish, 4.0);
    EXPECT_EQ(first.speed_start, 0.5);
    EXPECT_EQ(first.speed_finish, 1.5);

    const EmotionProfile second = take_emotion_profile(stored, cursor, 4);
    // The cursor, now 5, is past the stored bits, so the whole copy is fill. It starts with true
    // again because the fill counts places in this copy, not cursor positions.
    EXPECT_EQ(second.random_bits, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(cursor, 9U);
    EXPECT_EQ(stored.random_bits, (std::vector<bool>{true, true, false}));
}

TEST(EmotionRequest, TakesAStretchFromTheMiddleOfTheStoredBits)
{
    EmotionProfile stored;
    stored.random_bits = {false, false, true, true, false, true};
    std::uint32_t cursor = 1;
    // Starting at 1, three states take stored bits 1 to 3 and move the cursor to 4. The request
    // for none below must leave it there.
    EXPECT_EQ(take_emotion_profile(stored, cursor, 3).random_bits, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(take_emotion_profile(stored, cursor, 0).random_bits, std::vector<bool>{});
    EXPECT_EQ(cursor, 4U);
}

// Parts of an utterance taken one by one get the bits the whole utterance's copy has at
// their states, the alternating fill included.
TEST(EmotionRequest, PartsOfAnUtteranceGetTheWholeCopysBits)
{
    EmotionProfile stored;
    stored.random_bits = {false, false, true, true, false};
    std::uint32_t whole_cursor = 1;
    const std::vector<bool> whole = take_emotion_profile(stored, whole_cursor, 9).random_bits;
    std::vector<bool> parts;
    // The stretches cover places 0 to 8 without a gap, each starting from the utterance's cursor
    // of 1. The second crosses from stored bits into the fill at place 4. The third starts at the
    // odd place 5, where a fill counted from the part's own start would wrongly begin with true.
    for (const auto& [first, count] : {std::pair{0, 2}, {2, 3}, {5, 1}, {6, 3}}) {
        std::uint32_t cursor = 1;
        const std::vector<bool> part = take_emotion_profile(stored, cursor, count, first).random_bits;
        EXPECT_EQ(part.size(), static_cast<std::size_t>(count));
        EXPECT_EQ(cursor, static_cast<std::uint32_t>(1 + first + count));
        parts.insert(parts.end(), part.begin(), part.end());
    }
    EXPECT_EQ(parts, whole);
    // Spelled out too, since parts and whole could agree on the same wrong bits.
    EXPECT_EQ(whole, (std::vector<bool>{false, true, true, false, true, false, true, false, true}));
}

} // namespace
} // namespace tts
