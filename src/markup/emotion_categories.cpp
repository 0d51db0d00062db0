/*
 * Maps a category name to an emotion class by looking up its lower-case form in two fixed lists,
 * then comparing it with "neutral".
 */
#include "markup/emotion_categories.h"

#include "platform/ascii_case.h"

#include <algorithm>
#include <array>

namespace tts {
namespace {

// Entries must be in lower case, as the name is lowered before the search: "Happy" is found as
// "happy".
constexpr std::array<std::string_view, 15> positive_categories = {
    "happiness", "happy", "amusement", "amused", "pleasure", "pleased", "content", "satisfied",
    "relaxed", "affectionate", "loving", "excited", "confident", "interested", "positive"};
constexpr std::array<std::string_view, 6> negative_categories = {"sadness", "sad", "boredom", "bored",
                                                                 "disappointed", "negative"};

} // namespace

EmotionClass emotion_class_of_category(std::string_view category)
{
    const std::string name = ascii_lower(category);
    if (std::ranges::find(positive_categories, name) != positive_categories.end())
        return EmotionClass::positive;
    if (std::ranges::find(negative_categories, name) != negative_categories.end())
        return EmotionClass::negative;
    if (name == "neutral")
        return EmotionClass::neutral;
    // Not an error: an unlisted or empty name lands here as well.
    return EmotionClass::other;
}

} // namespace tts
