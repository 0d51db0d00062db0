#pragma once
// EmotionML category names (the "big6" and "everyday-categories" vocabularies, and the
// names of our own classes) read as the emotion classes a voice's profiles are kept under.
//
// | Class | Categories |
// |---|---|
// | positive | happiness, happy, amusement, amused, pleasure, pleased, content, satisfied, relaxed, affectionate, loving, excited, confident, interested, positive |
// | negative | sadness, sad, boredom, bored, disappointed, negative |
// | neutral | neutral |
// | other | anger, angry, disgust, fear, afraid, surprise, worried, and any other name |

#include "synthesis/emotion_profile.h"

#include <string_view>

namespace tts {

// The class of `category` (ASCII case ignored).
EmotionClass emotion_class_of_category(std::string_view category);

} // namespace tts
