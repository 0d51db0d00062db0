#include "synthesis/profile_slice.h"
#include "synthesis/prosody_contour.h"

#include <gtest/gtest.h>

#include <vector>

namespace tts {
namespace {

// Pieces that cover an utterance's states give every state the contour value and the
// random bit it has in the whole utterance.
TEST(ProfileSlice, PiecesTogetherGiveTheWholeContourAndBits)
{
    EmotionProfile whole;
    whole.f0_start = 3.0;
    whole.f0_finish = -2.0;
    whole.speed_start = 1.3;
    whole.speed_finish = 0.8;
    const std::size_t total = 23;
    // Fewer bits than states: the states after them have none.
    for (std::size_t i = 0; i < 17; ++i)
        whole.random_bits.push_back(i % 3 == 1);

    for (const std::vector<std::size_t>& piece_sizes : {std::vector<std::size_t>{23}, {5, 10, 8}, {1, 1, 21}, {20, 3}}) {
        SCOPED_TRACE(testing::PrintToString(piece_sizes));
        std::size_t first = 0;
        std::vector<bool> bits;
        for (const std::size_t count : piece_sizes) {
            const EmotionProfile piece = slice_profile(whole, first, count, total);
            for (std::size_t j = 0; j < count; ++j) {
                EXPECT_NEAR(contour_value(piece.f0_start, piece.f0_finish, j, count),
                            contour_value(whole.f0_start, whole.f0_finish, first + j, total), 1e-12);
                EXPECT_NEAR(contour_value(piece.speed_start, piece.speed_finish, j, count),
                            contour_value(whole.speed_start, whole.speed_finish, first + j, total), 1e-12);
            }
            EXPECT_LE(piece.random_bits.size(), count);
            bits.insert(bits.end(), piece.random_bits.begin(), piece.random_bits.end());
            first += count;
        }
        EXPECT_EQ(bits, whole.random_bits);
    }
}

} // namespace
} // namespace tts
