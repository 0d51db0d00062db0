/*
 * Turns one emotion entry of a voice's configuration into a record of the emotion table. The start
 * and finish names serve twice: mapped to classes they form the record's key, and as written they
 * form the name of its random bits file.
 */
#include "voice/emotion_table.h"

namespace tts {
namespace {

// Pitch shifts and duration factors an entry leaves out.
constexpr double absent_emotion_value = 1.0;

} // namespace

std::filesystem::path random_bits_file(const ConfigTree& entry)
{
    return "random." + entry.get<std::string>("emo_start") + "-" + entry.get<std::string>("emo_finish") +
           ".data";
}

void read_emotion_entry(EmotionTable& table, const ConfigTree& entry)
{
    // Both names are read before the table is indexed, so a missing one throws with the table
    // unchanged.
    const auto finish_name = entry.get<std::string>("emo_finish");
    const auto start_name = entry.get<std::string>("emo_start");
    EmotionProfile& profile =
        table[EmotionKey{emotion_class_from_name(start_name), emotion_class_from_name(finish_name)}];
    // A value left out is set to 1.0 instead of keeping what an earlier entry stored under the
    // same key.
    profile.f0_start = read_real(entry, "f0_start").value_or(absent_emotion_value);
    profile.f0_finish = read_real(entry, "f0_finish").value_or(absent_emotion_value);
    profile.speed_start = read_real(entry, "speed_start").value_or(absent_emotion_value);
    profile.speed_finish = read_real(entry, "speed_finish").value_or(absent_emotion_value);
    profile.random_bits = read_random_bits(random_bits_file(entry));
}

} // namespace tts
