#pragma once
// Reading a voice's emotion entries from its configuration into its emotion table.

#include "synthesis/emotion_profile.h"
#include "voice/configuration.h"

#include <filesystem>
#include <string>

namespace tts {

// The random bits file of an emotion entry: "random.<emo_start>-<emo_finish>.data" in
// the current directory, the names as written.
std::filesystem::path random_bits_file(const ConfigTree& entry);

// Stores one "emotion" entry of a voice node, overwriting the record of its key. Throws
// the property tree's bad-path error when emo_start or emo_finish is missing.
void read_emotion_entry(EmotionTable& table, const ConfigTree& entry);

} // namespace tts
