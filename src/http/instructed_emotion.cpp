/*
 * Turns a free-text instruction into an emotion request and an intensity in one pass over its
 * words. words_of splits and lower-cases the text; instructed_emotion then walks the words in
 * order, remembers the latest strength word and returns at the first word found in emotion_words.
 * What follows that word has no effect, and no state is kept between calls.
 */
#include "http/instructed_emotion.h"

#include "platform/ascii_case.h"
#include "synthesis/emotion_request.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace tts {
namespace {

struct EmotionWord {
    std::string_view word;
    EmotionClass emotion;
};

// Compared with whole, lower-cased words, so an entry must be in lower case and each form needs
// its own: "cheerful" does not cover "cheerfulness". An entry with a space in it could not match.
constexpr std::array emotion_words{
    EmotionWord{"cheerful", EmotionClass::positive},     EmotionWord{"cheerfully", EmotionClass::positive},
    EmotionWord{"happy", EmotionClass::positive},        EmotionWord{"happily", EmotionClass::positive},
    EmotionWord{"excited", EmotionClass::positive},      EmotionWord{"excitedly", EmotionClass::positive},
    EmotionWord{"warm", EmotionClass::positive},         EmotionWord{"warmly", EmotionClass::positive},
    EmotionWord{"joyful", EmotionClass::positive},       EmotionWord{"joyfully", EmotionClass::positive},
    EmotionWord{"upbeat", EmotionClass::positive},       EmotionWord{"enthusiastic", EmotionClass::positive},
    EmotionWord{"enthusiastically", EmotionClass::positive}, EmotionWord{"friendly", EmotionClass::positive},
    EmotionWord{"bright", EmotionClass::positive},       EmotionWord{"delighted", EmotionClass::positive},
    EmotionWord{"sad", EmotionClass::negative},          EmotionWord{"sadly", EmotionClass::negative},
    EmotionWord{"bored", EmotionClass::negative},        EmotionWord{"tired", EmotionClass::negative},
    EmotionWord{"gloomy", EmotionClass::negative},       EmotionWord{"gloomily", EmotionClass::negative},
    EmotionWord{"weary", EmotionClass::negative},        EmotionWord{"melancholic", EmotionClass::negative},
    EmotionWord{"melancholy", EmotionClass::negative},   EmotionWord{"depressed", EmotionClass::negative},
    EmotionWord{"dull", EmotionClass::negative},         EmotionWord{"unhappy", EmotionClass::negative},
    EmotionWord{"angry", EmotionClass::other},           EmotionWord{"angrily", EmotionClass::other},
    EmotionWord{"afraid", EmotionClass::other},          EmotionWord{"anxious", EmotionClass::other},
    EmotionWord{"anxiously", EmotionClass::other},       EmotionWord{"scared", EmotionClass::other},
    EmotionWord{"fearful", EmotionClass::other},         EmotionWord{"nervous", EmotionClass::other},
    EmotionWord{"nervously", EmotionClass::other},       EmotionWord{"furious", EmotionClass::other},
    EmotionWord{"worried", EmotionClass::other},         EmotionWord{"calm", EmotionClass::neutral},
    EmotionWord{"calmly", EmotionClass::neutral},        EmotionWord{"neutral", EmotionClass::neutral},
    EmotionWord{"plain", EmotionClass::neutral},         EmotionWord{"flat", EmotionClass::neutral},
};

// Assigned, not multiplied: "very very happy" gives 1.5, not 2.25.
constexpr double stronger = 1.5;
constexpr double weaker = 0.5;
constexpr std::array<std::string_view, 5> stronger_words{"very", "extremely", "really", "so", "super"};
constexpr std::array<std::string_view, 3> weaker_words{"slightly", "somewhat", "mildly"};
// "a bit", "a little": the second word after "a".
constexpr std::array<std::string_view, 2> weaker_after_a{"bit", "little"};

// The lower-cased words of `text`, split at everything but letters, digits and '-'.
std::vector<std::string> words_of(std::string_view text)
{
    std::vector<std::string> words;
    std::string word;
    for (const char c : text) {
        // The cast is needed because isalnum is undefined for negative values, which the bytes of
        // a UTF-8 letter can have as plain char. As '-' belongs to a word, "warm-hearted" stays
        // whole and does not match "warm", while "sad," gives "sad".
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-') {
            word += c;
        } else if (!word.empty()) {
            words.push_back(ascii_lower(word));
            word.clear();
        }
    }
    // A word that ends with the text has no separator after it to store it.
    if (!word.empty())
        words.push_back(ascii_lower(word));
    return words;
}

} // namespace

std::optional<InstructedEmotion> instructed_emotion(std::string_view instructions)
{
    const std::vector<std::string> words = words_of(instructions);
    // Kept until another strength word replaces it, however many words lie between: "very slowly,
    // a bit sad" sets 1.5 at "very", then 0.5 at "a", and returns the negative class with 0.5.
    // "Sad, very" returns at its first word with 1.0.
    double intensity = 1.0;
    for (std::size_t k = 0; k < words.size(); ++k) {
        const std::string& word = words[k];
        // "a" counts only together with the word after it, and the index is checked first because
        // "a" may be the last word. The loop then visits "bit" or "little" as well, which changes
        // nothing on its own.
        if (std::ranges::find(stronger_words, word) != stronger_words.end())
            intensity = stronger;
        else if (std::ranges::find(weaker_words, word) != weaker_words.end() ||
                 (word == "a" && k + 1 < words.size() &&
                  std::ranges::find(weaker_after_a, words[k + 1]) != weaker_after_a.end()))
            intensity = weaker;
        // The order of the text decides, not that of the table: "calm but happy" gives neutral.
        const auto found = std::ranges::find(emotion_words, word, &EmotionWord::word);
        if (found != emotion_words.end())
            return InstructedEmotion{steady_emotion_request(found->emotion), intensity};
    }
    return std::nullopt;
}

} // namespace tts
