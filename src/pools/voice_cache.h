#pragma once
// Loaded voices shared by every connection. A voice is identified by its configuration
// entry and by the path, size, modification time and inode of every file its load reads,
// so an edit to config.cf or to a voice file gives a new load at the next selection,
// while connections that hold the earlier voice keep it. Concurrent selections of one
// voice wait for a single load. The voices of the current configuration, once loaded,
// stay loaded while their entry and files are unchanged.

#include "voice/voice.h"

#include <cstddef>
#include <filesystem>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tts {

class VoiceCache {
public:
    // The `kept_voices` most recently used voices stay loaded while no connection holds
    // them; others live as long as a connection does.
    explicit VoiceCache(std::size_t kept_voices = default_kept_voices);

    // The voice of `voice_node`, loaded now or earlier. Throws what loading throws; a
    // failed load is not remembered.
    std::shared_ptr<const Voice> acquire(const std::filesystem::path& config_dir, const ConfigTree& voice_node);

    // Makes `voice_nodes` the configured voices: from then on each stays loaded once
    // acquired, for as long as its entry and files are unchanged (a new load of the entry
    // replaces it). Voices of entries no longer configured are kept only as other
    // voices are. Loads nothing.
    void keep_configured(const std::filesystem::path& config_dir, const std::vector<ConfigTree>& voice_nodes);

    // Loads started since construction.
    std::size_t loads() const;
    // Voices currently loaded.
    std::size_t voices() const;

    static constexpr std::size_t default_kept_voices = 8;

private:
    using VoiceFuture = std::shared_future<std::shared_ptr<const Voice>>;

    std::shared_ptr<const Voice> find(const std::string& key);
    void keep(const std::shared_ptr<const Voice>& voice);
    void keep_if_configured(const std::string& entry, const std::shared_ptr<const Voice>& voice);

    const std::size_t kept_voices_;
    mutable std::mutex mutex_;
    std::map<std::string, std::weak_ptr<const Voice>> loaded_;
    std::map<std::string, VoiceFuture> loading_;
    // Most recently used last.
    std::list<std::shared_ptr<const Voice>> kept_;
    // The configured voices by entry (folder and entry text): the latest load of each,
    // nothing while it has not loaded.
    std::map<std::string, std::shared_ptr<const Voice>> configured_;
    std::size_t loads_ = 0;
};

} // namespace tts
