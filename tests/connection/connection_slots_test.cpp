#include "connection/connection_slots.h"

#include <gtest/gtest.h>

#include <vector>

namespace tts {
namespace {

TEST(ConnectionSlots, EachFrontEndLeavesTheOthersTheirReserve)
{
    struct Case {
        std::size_t cap;
        std::size_t front_ends;
        std::size_t limit;
    };
    const std::vector<Case> cases = {
        {10, 1, 10},   // alone: the whole cap
        {10, 2, 9},    // a reserve of one for the other
        {10, 3, 8},
        {100, 2, 90},  // a tenth of the cap
        {100, 3, 80},
        {1, 2, 1},     // too small for reserves: one each
        {2, 3, 1},
        {3, 3, 1},
        {4, 3, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(front_end_connection_limit(c.cap, c.front_ends), c.limit) << c.cap << " " << c.front_ends;
}

TEST(ConnectionSlots, ASlotCountsUntilItGoes)
{
    const ConnectionSlots slots;
    {
        const ConnectionSlot first = slots.take();
        ConnectionSlot second = slots.take();
        EXPECT_EQ(slots.open(), 2U);
        const ConnectionSlot moved = std::move(second);
        EXPECT_EQ(slots.open(), 2U);
    }
    EXPECT_EQ(slots.open(), 0U);
}

} // namespace
} // namespace tts
