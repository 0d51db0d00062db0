#pragma once
// Loading a voice entry's models into an hts_engine record: the model sets named by its
// "data" entries (interpolated as several voices of one engine), the synthesis
// parameters, the interpolation weights and the global-variance switch.

#include "synthesis/hts_engine.h"
#include "voice/configuration.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tts {

class GvSwitch;

// The "parameters" block of a voice entry. A value that is absent or does not convert is
// empty here, and the voice's own value stays; a present value is clamped.
struct VoiceParameters {
    std::optional<int> sampling_rate;
    std::optional<int> frame_period;
    std::optional<double> alpha;
    std::optional<double> beta;
    std::optional<int> stage;
    std::optional<bool> use_log_gain;
    // Read for completeness; the server never plays sound, so the library never gets it.
    int audio_buffer_size = 0;
    std::optional<double> uv_threshold;
    std::optional<double> gv_weight_mgc;
    std::optional<double> gv_weight_lf0;
    std::optional<double> gv_weight_lpf;
    // With "\" turned into "/"; not empty switches the global-variance switch on.
    std::string gv_switch_path;
};

VoiceParameters read_voice_parameters(const ConfigTree& voice_node);

// The model paths of the entry's "data" entries in order: each as written when it exists,
// else under `config_dir`. Throws std::invalid_argument "Can't find directory with
// language data" for one that exists in neither place.
std::vector<std::filesystem::path> resolve_data_paths(const std::filesystem::path& config_dir,
                                                      const ConfigTree& voice_node);

struct LoadedVoice {
    // False when the entry has no "data" entry: nothing was loaded.
    bool has_model = false;
    int sampling_rate = 0;
    // Set when the entry names a global-variance switch file.
    std::unique_ptr<GvSwitch> gv_switch;
};

// Releases whatever `engine` held, then loads the voice of `voice_node` into it. Relative
// data paths are taken from the current directory, else from `config_dir`. Throws on
// failure, leaving the engine reset or partly loaded; a later call starts afresh.
LoadedVoice load_voice_models(HtsEngine& engine, const std::filesystem::path& config_dir,
                              const ConfigTree& voice_node);

} // namespace tts
