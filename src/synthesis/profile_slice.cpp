#include "synthesis/profile_slice.h"

#include "synthesis/prosody_contour.h"

#include <algorithm>

namespace tts {

EmotionProfile slice_profile(const EmotionProfile& whole, std::size_t first, std::size_t count, std::size_t total)
{
    // The contour moves linearly with the state index, so the piece's own linear
    // contour from the whole one's value at `first` to its value at `first + count`
    // gives every state of the piece the value it has in the whole.
    EmotionProfile piece;
    piece.f0_start = contour_value(whole.f0_start, whole.f0_finish, first, total);
    piece.f0_finish = contour_value(whole.f0_start, whole.f0_finish, first + count, total);
    piece.speed_start = contour_value(whole.speed_start, whole.speed_finish, first, total);
    piece.speed_finish = contour_value(whole.speed_start, whole.speed_finish, first + count, total);
    const std::size_t bits = whole.random_bits.size();
    const auto begin = whole.random_bits.begin() + static_cast<std::ptrdiff_t>(std::min(first, bits));
    const auto end = whole.random_bits.begin() + static_cast<std::ptrdiff_t>(std::min(first + count, bits));
    piece.random_bits.assign(begin, end);
    return piece;
}

} // namespace tts
