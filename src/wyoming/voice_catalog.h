#pragma once
// config.cf's voices as Wyoming clients see them: the "info" answer, and the voice a
// "synthesize" event asks for by name or by language.

#include "voice/configuration.h"

#include <nlohmann/json.hpp>

#include <string>

namespace tts {

// The data of the "info" event: one text-to-speech program whose voices are the voice
// entries of `tree`, each with the language of its locale ("en_US"; none without one).
nlohmann::json wyoming_info(const ConfigTree& tree);

// The voice name to render with for a "voice" object of a synthesize event: its "name"
// when it has one (an unknown name is refused later, by the voice selection), else the
// first entry whose locale is its "language" ("en_US" and "en-US" alike), else the first
// whose locale has the language's first part ("ca" or "ca_AD" finds "ca_ES"); empty (the
// default voice) when nothing matches or nothing was asked.
std::string wyoming_voice_name(const ConfigTree& tree, const nlohmann::json& voice);

} // namespace tts
