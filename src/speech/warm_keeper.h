#pragma once
// Keeps ready what the configuration names, before a request asks for it: the scripts
// of its festival-mode voices are the Festival pool's floor (one process each, started in
// the background, the default voice's first), and its voices are loaded in the background,
// the default voice first, and kept by the voice cache. Told of every configuration read; a configuration
// equal to the last one seen changes nothing.

#include "pools/festival_pool.h"
#include "pools/voice_cache.h"
#include "voice/configuration.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tts {

class WarmKeeper {
public:
    // `festival_dir` is the Festival folder the transcriber uses (possibly empty).
    WarmKeeper(VoiceCache& voices, FestivalPool& festival, std::string festival_dir);
    // Stops loading once the voice being loaded is done.
    ~WarmKeeper();
    WarmKeeper(const WarmKeeper&) = delete;
    WarmKeeper& operator=(const WarmKeeper&) = delete;

    // Reads `config_path` and warms what it names, `default_voice` (empty: the first
    // entry) loaded first now and at every later change. A file that cannot be read warms
    // nothing; the requests that need it report why.
    void warm_up(const std::filesystem::path& config_path, std::string_view default_voice);

    // `tree` has just been read from `config_path`.
    void configuration_read(const std::filesystem::path& config_path, const ConfigTree& tree);

    // Whether the loads for the configuration seen last are done (or none was asked).
    bool loaded() const;
    // Whether, besides, every festival-mode script of that configuration has a warm
    // Festival process, and the processes started ahead of need with them are warm too.
    bool warm() const;

private:
    struct VoicesToLoad {
        std::filesystem::path config_dir;
        std::vector<ConfigTree> voice_nodes;
    };

    void load_voices(std::stop_token stop);

    VoiceCache& voices_;
    FestivalPool& festival_;
    const std::string festival_dir_;
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::string default_voice_;
    std::optional<ConfigTree> seen_;
    std::optional<VoicesToLoad> to_load_;
    bool loading_ = false;
    // Declared last: stopped and joined before the members it uses go.
    std::jthread loader_;
};

} // namespace tts
