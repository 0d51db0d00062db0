/*
 * Turns emotion names into classes and a binary file into a list of bits.
 */
#include "synthesis/emotion_profile.h"

#include "platform/ascii_case.h"

#include <fstream>
#include <iterator>
#include <string>

namespace tts {
namespace {

constexpr int bits_per_byte = 8;

} // namespace

EmotionClass emotion_class_from_name(std::string_view name)
{
    const std::string lowered = ascii_lower(name);
    if (lowered == "neutral")
        return EmotionClass::neutral;
    if (lowered == "boredom" || lowered == "negative")
        return EmotionClass::negative;
    if (lowered == "happiness" || lowered == "positive")
        return EmotionClass::positive;
    // An empty name ends here too, so a missing value and an unknown one give the same class.
    return EmotionClass::other;
}

std::vector<bool> read_random_bits(const std::filesystem::path& file)
{
    std::ifstream input(file, std::ios::binary);
    if (!input)
        return {};
    const std::string bytes{std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
    std::vector<bool> bits;
    bits.reserve(bytes.size() * bits_per_byte);
    // Bits come out lowest first: the byte 0x05 gives 1, 0, 1 and then five zeros.
    for (const char byte : bytes)
        for (int k = 0; k < bits_per_byte; ++k)
            bits.push_back(((static_cast<unsigned char>(byte) >> k) & 1U) != 0);
    return bits;
}

} // namespace tts
