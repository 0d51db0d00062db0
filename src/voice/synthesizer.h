#pragma once
// A connection's voice: its hts_engine engine, transcription settings and emotion
// table. Loaded once from a "voice" entry of config.cf, then renders text to samples.

#include "synthesis/hts_engine.h"
#include "transcription/transcriber.h"
#include "voice/configuration.h"
#include "voice/emotion_table.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tts {

class GvSwitch;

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

    // The loaded voice's sampling rate in Hz (0 before a voice was loaded).
    int sampling_rate() const;

    // The part of synthesize after transcription: renders a label sequence (one label
    // per line, each ended by a line feed). Public so that tests can start from labels.
    std::vector<std::int16_t> synthesize_labels(const std::string& labels, const std::string& emotion_request);

private:
    // Throws when the loaded voice entry named no model set.
    void require_model() const;

    HtsEngine engine_;
    bool has_model_ = false;
    int sampling_rate_ = 0;
    std::unique_ptr<GvSwitch> gv_switch_;
    EmotionTable emotion_table_;
    // Declared last so that it goes first at teardown: a running Festival child is told
    // to quit before the engine's memory is released.
    Transcriber transcriber_;
};

} // namespace tts
