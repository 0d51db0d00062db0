#pragma once
// config.cf's voices as Wyoming clients see them: the "info" answer, and the voice a
// "synthesize" event asks for by name or by language.

#include "voice/configuration.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tts {

// The data of the "info" event: one text-to-speech program whose voices are the voice
// entries of `tree`, each with the language of its locale ("en_US"; none without one) and
// its emotion profiles as speakers (see voice_speakers).
nlohmann::json wyoming_info(const ConfigTree& tree);

// A voice's emotion profile as Home Assistant lets its users pick it: the profile of an
// emotion entry is named by its emo_start when its emo_finish is "neutral" ("happiness",
// "boredom", "neutral"), else "<emo_start>-<emo_finish>" ("neutral-happiness"); its emotion
// request is "emo-start:<emo_start>;emo-finish:<emo_finish>".
struct Speaker {
    std::string name;
    std::string emotion_request;
};
std::vector<Speaker> voice_speakers(const ConfigTree& voice_entry);

// The emotion request of the speaker `speaker` of the voice `voice` (empty: the default
// voice `default_voice`); nothing when the voice has no such speaker.
std::optional<std::string> speaker_emotion(const ConfigTree& tree, std::string_view voice,
                                           std::string_view default_voice, std::string_view speaker);

// The voice name to render with for a "voice" object of a synthesize event: its "name"
// when it has one (an unknown name is refused later, by the voice selection), else the
// first entry whose locale is its "language" ("en_US" and "en-US" alike), else the first
// whose locale has the language's first part ("ca" or "ca_AD" finds "ca_ES"); empty (the
// default voice) when nothing matches or nothing was asked.
std::string wyoming_voice_name(const ConfigTree& tree, const nlohmann::json& voice);

} // namespace tts
