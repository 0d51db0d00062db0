/*
 * Reads the configuration afresh at each call and turns its top-level "voice" entries into a
 * compact JSON array, skipping other keys. Missing text settings get defaults, while a missing
 * sampling rate leaves its member out.
 */
#include "http/voice_listing.h"

#include "rendering/request_configuration.h"

#include <nlohmann/json.hpp>

namespace tts {

std::string voice_list_json(const std::string& config_path)
{
    const ConfigTree tree = read_request_configuration(config_path);
    nlohmann::json voices = nlohmann::json::array();
    for (const auto& [key, entry] : tree) {
        if (key != "voice")
            continue;
        nlohmann::json voice = {{"name", read_text(entry, "name", "")},
                                {"transcription_mode", read_text(entry, "transcription_mode", "festival")}};
        if (const std::optional<int> rate = read_int(entry, "parameters.sampling_rate"))
            voice["sampling_rate"] = *rate;
        nlohmann::json emotions = nlohmann::json::array();
        for (const auto& [emotion_key, emotion] : entry)
            if (emotion_key == "emotion")
                emotions.push_back({{"start", read_text(emotion, "emo_start", "")},
                                    {"finish", read_text(emotion, "emo_finish", "")}});
        // Set even when no pair was found, so that clients get an empty array rather than a
        // missing member.
        voice["emotions"] = std::move(emotions);
        voices.push_back(std::move(voice));
    }
    // Invalid UTF-8 in a configured name becomes the replacement character; the default handler
    // would throw.
    return voices.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace tts
