#pragma once
// What a Wyoming streaming session (synthesize-start, -chunk, -stop) holds between its
// events. It stands outside WyomingSession so that it is a complete type, default
// initialisers included, where that class's std::optional of it is declared.

#include "wyoming/sentence_cutter.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace tts {

class AudioEvents;

struct StreamingSession {
    nlohmann::json voice;
    std::string emotion;
    // It asked for markup, which a session cannot take: its text is not spoken.
    bool refused = false;
    SentenceCutter text;
    std::shared_ptr<AudioEvents> audio;
};

}  // namespace tts
