#pragma once
// A connection's voice: its hts_engine engine, transcription settings and emotion
// table. Loaded once from a "voice" entry of config.cf, then renders text to samples.

#include "voice/configuration.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tts {

class Synthesizer {
public:
    Synthesizer();
    ~Synthesizer();
    Synthesizer(const Synthesizer&) = delete;
    Synthesizer& operator=(const Synthesizer&) = delete;

    // Loads the voice described by `voice_node`; relative data paths are also tried
    // against `config_dir`. Throws on failure; a later call may try again.
    void load_voice(const std::filesystem::path& config_dir, const ConfigTree& voice_node);

    // Renders one request: `text` and `emotion_request` are valid UTF-8. Returns signed
    // 16-bit samples at sampling_rate() (possibly none). Throws with the message the
    // client is told.
    std::vector<std::int16_t> synthesize(const std::string& text, const std::string& emotion_request,
                                         const std::string& festival_dir);

    // The loaded voice's sampling rate in Hz.
    int sampling_rate() const;
};

} // namespace tts
