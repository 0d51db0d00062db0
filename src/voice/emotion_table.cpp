#include "voice/emotion_table.h"

#include <fstream>
#include <iterator>
#include <string>

namespace tts {
namespace {

// Pitch shifts and duration factors an entry leaves out.
constexpr double absent_emotion_value = 1.0;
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
    for (const char byte : bytes)
        for (int k = 0; k < bits_per_byte; ++k)
            bits.push_back(((static_cast<unsigned char>(byte) >> k) & 1U) != 0);
    return bits;
}

void read_emotion_entry(EmotionTable& table, const ConfigTree& entry)
{
    const auto finish_name = entry.get<std::string>("emo_finish");
    const auto start_name = entry.get<std::string>("emo_start");
    EmotionProfile& profile =
        table[EmotionKey{emotion_class_from_name(start_name), emotion_class_from_name(finish_name)}];
    profile.f0_start = read_real(entry, "f0_start").value_or(absent_emotion_value);
    profile.f0_finish = read_real(entry, "f0_finish").value_or(absent_emotion_value);
    profile.speed_start = read_real(entry, "speed_start").value_or(absent_emotion_value);
    profile.speed_finish = read_real(entry, "speed_finish").value_or(absent_emotion_value);
    profile.random_bits = read_random_bits("random." + start_name + "-" + finish_name + ".data");
    profile.next_bit = 0;
}

} // namespace tts
