// Where the sentences of a streamed text stand in it, by characters: the places their
// contours are laid over.

#include "rendering/request_contour.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tts {
namespace {

TEST(TextPlaces, CountCharactersFromTheFirstSpansStartToTheLastOnesEnd)
{
    const struct {
        const char* what;
        std::string text;
        std::vector<TextSpan> spans;
        // Numerators of each place's from and to, over `characters`.
        std::vector<std::pair<int, int>> places;
        int characters;
    } cases[] = {
        {"two sentences", "One. Two.", {{0, 4}, {5, 9}}, {{0, 4}, {5, 9}}, 9},
        // Ç and è take two bytes each but one character.
        {"UTF-8", "\xC3\x87" "a va. Tr\xC3\xA8s bien.", {{0, 7}, {8, 19}}, {{0, 6}, {7, 17}}, 17},
        {"blanks around", "  Hi. Yo.  ", {{2, 5}, {6, 9}}, {{0, 3}, {4, 7}}, 7},
        {"one sentence", "Alone here.", {{0, 11}}, {{0, 11}}, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<TextPlace> places = text_places(c.text, c.spans);
        ASSERT_EQ(places.size(), c.places.size());
        for (std::size_t k = 0; k < places.size(); ++k) {
            EXPECT_DOUBLE_EQ(places[k].from, static_cast<double>(c.places[k].first) / c.characters) << k;
            EXPECT_DOUBLE_EQ(places[k].to, static_cast<double>(c.places[k].second) / c.characters) << k;
        }
    }
    EXPECT_TRUE(text_places("   ", {}).empty());
}

} // namespace
} // namespace tts
