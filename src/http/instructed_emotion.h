#pragma once
// OpenAI's "instructions" ("Speak cheerfully", "sound a bit tired") as an emotion of the
// voice's profiles: the first word of the table below decides the class; "very",
// "extremely", "really", "so" or "super" before it make its contour half as strong again,
// "slightly", "somewhat", "mildly", "a bit" or "a little" half as strong. Other words,
// negations included, are not read.
//
// | Class | Words |
// |---|---|
// | positive | cheerful, cheerfully, happy, happily, excited, excitedly, warm, warmly, joyful, joyfully, upbeat, enthusiastic, enthusiastically, friendly, bright, delighted |
// | negative | sad, sadly, bored, tired, gloomy, gloomily, weary, melancholic, melancholy, depressed, dull, unhappy |
// | other | angry, angrily, afraid, anxious, anxiously, scared, fearful, nervous, nervously, furious, worried |
// | neutral | calm, calmly, neutral, plain, flat |

#include <optional>
#include <string>
#include <string_view>

namespace tts {

struct InstructedEmotion {
    // The line protocol's emotion request: the class at the start and at the end.
    std::string emotion_request;
    // How strongly its contour applies (1: as the voice's profile says).
    double intensity = 1.0;
};

// Nothing when the instructions hold no word of the table.
std::optional<InstructedEmotion> instructed_emotion(std::string_view instructions);

} // namespace tts
