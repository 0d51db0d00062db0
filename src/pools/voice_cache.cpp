/*
 * Shares loaded voices between requests, and loads anew when the configuration entry or a file
 * behind it has changed or nobody holds the voice any more. acquire() builds a key from both, then
 * takes the voice from memory, waits for a load of the same key, or loads it itself. `loaded_`
 * only observes voices; the recently used list, the configured entries and the callers keep them
 * alive. `mutex_` guards this state but is not held during a load.
 */
#include "pools/voice_cache.h"

#include "voice/emotion_table.h"
#include "voice/festival_setup.h"
#include "voice/voice_loader.h"

#include <boost/property_tree/info_parser.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <sstream>
#include <vector>

namespace tts {
namespace {

// Path, size, modification time and inode of one file, or a mark that it is missing.
void append_identity(std::string& key, const std::filesystem::path& file)
{
    // A file of 1024 bytes modified at second 50, nanosecond 7, with inode 12 on device 3 adds its
    // path and |1024|50.7|12|3. Inode and device tell apart a replacement of equal size and time.
    key += file.string();
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) {
        key += "|missing\n";
        return;
    }
    key += '|' + std::to_string(status.st_size) + '|' + std::to_string(status.st_mtim.tv_sec) + '.' +
           std::to_string(status.st_mtim.tv_nsec) + '|' + std::to_string(status.st_ino) + '|' +
           std::to_string(status.st_dev) + '\n';
}

// Every file a load of `voice_node` reads: the model files (a model folder's regular
// files), the global-variance switch, the random bits files, the phone table and the
// lexicons.
std::vector<std::filesystem::path> files_read_by_load(const std::filesystem::path& config_dir,
                                                      const ConfigTree& voice_node)
{
    std::vector<std::filesystem::path> files;
    std::vector<std::filesystem::path> data_paths;
    try {
        data_paths = resolve_data_paths(config_dir, voice_node);
    } catch (const std::exception&) {
        // The load itself reports the missing path.
    }
    for (const std::filesystem::path& path : data_paths) {
        files.push_back(path);
        std::error_code error;
        if (!std::filesystem::is_directory(path, error))
            continue;
        std::vector<std::filesystem::path> members;
        for (const auto& entry : std::filesystem::directory_iterator(path, error))
            if (entry.is_regular_file(error))
                members.push_back(entry.path());
        // Directory order is unspecified; unsorted, an unchanged folder could give a different key
        // and be loaded again.
        std::sort(members.begin(), members.end());
        files.insert(files.end(), members.begin(), members.end());
    }
    const std::string gv_switch_path = read_voice_parameters(voice_node).gv_switch_path;
    if (!gv_switch_path.empty())
        files.emplace_back(gv_switch_path);
    for (const auto& [key, entry] : voice_node)
        if (key == "emotion" && entry.get_optional<std::string>("emo_start") &&
            entry.get_optional<std::string>("emo_finish"))
            files.push_back(random_bits_file(entry));
    const std::vector<std::filesystem::path> pronunciations = pronunciation_files(config_dir, voice_node);
    files.insert(files.end(), pronunciations.begin(), pronunciations.end());
    return files;
}

// The configuration folder and the entry's text.
std::string entry_key(const std::filesystem::path& config_dir, const ConfigTree& voice_node)
{
    std::ostringstream entry;
    boost::property_tree::write_info(entry, voice_node);
    return config_dir.string() + '\n' + entry.str() + '\n';
}

// The entry key followed by the identity of every file the load reads.
std::string voice_key(const std::filesystem::path& config_dir, const ConfigTree& voice_node)
{
    std::string key = entry_key(config_dir, voice_node);
    for (const std::filesystem::path& file : files_read_by_load(config_dir, voice_node))
        append_identity(key, file);
    return key;
}

} // namespace

VoiceCache::VoiceCache(std::size_t kept_voices) : kept_voices_(kept_voices) {}

std::shared_ptr<const Voice> VoiceCache::acquire(const std::filesystem::path& config_dir,
                                                 const ConfigTree& voice_node)
{
    // The entry stays the same when files change and so finds the configured slot; the key also
    // covers the files, so a changed file leads to a new load.
    const std::string entry = entry_key(config_dir, voice_node);
    const std::string key = voice_key(config_dir, voice_node);
    std::promise<std::shared_ptr<const Voice>> promise;
    VoiceFuture pending;
    {
        const std::lock_guard lock(mutex_);
        if (auto voice = find(key)) {
            keep_if_configured(entry, voice);
            return voice;
        }
        const auto loading = loading_.find(key);
        if (loading != loading_.end()) {
            pending = loading->second;
        } else {
            // Registered under the same lock as the lookups, so of several requests for one key
            // just one loads.
            loading_.emplace(key, promise.get_future().share());
            ++loads_;
        }
    }
    // Waits without the mutex and rethrows the loader's exception if the load fails.
    if (pending.valid())
        return pending.get();

    std::shared_ptr<const Voice> voice;
    try {
        voice = std::make_shared<const Voice>(config_dir, voice_node);
    } catch (...) {
        // Waiters hold copies of the shared future and still get the error; erasing the key lets
        // the next request try again.
        promise.set_exception(std::current_exception());
        const std::lock_guard lock(mutex_);
        loading_.erase(key);
        throw;
    }
    // Until the erase below, new requests find this finished future; after it they find `loaded_`,
    // filled under the same lock, so the key is not loaded twice in between.
    promise.set_value(voice);
    const std::lock_guard lock(mutex_);
    loading_.erase(key);
    // Voices nobody holds leave expired entries, which would pile up as files change.
    std::erase_if(loaded_, [](const auto& entry) { return entry.second.expired(); });
    loaded_[key] = voice;
    keep(voice);
    keep_if_configured(entry, voice);
    return voice;
}

void VoiceCache::keep_configured(const std::filesystem::path& config_dir, const std::vector<ConfigTree>& voice_nodes)
{
    // Declared before the lock: voices no longer configured are released outside it.
    std::map<std::string, std::shared_ptr<const Voice>> configured;
    const std::lock_guard lock(mutex_);
    for (const ConfigTree& voice_node : voice_nodes) {
        const std::string entry = entry_key(config_dir, voice_node);
        const auto kept = configured_.find(entry);
        // A new entry starts as null and is filled when acquire() next returns its voice.
        configured[entry] = kept == configured_.end() ? nullptr : kept->second;
    }
    configured_.swap(configured);
}

std::shared_ptr<const Voice> VoiceCache::find(const std::string& key)
{
    const auto found = loaded_.find(key);
    if (found == loaded_.end())
        return nullptr;
    // Null once the last holder is gone, which makes acquire() load again.
    std::shared_ptr<const Voice> voice = found->second.lock();
    if (voice)
        keep(voice);
    return voice;
}

void VoiceCache::keep_if_configured(const std::string& entry, const std::shared_ptr<const Voice>& voice)
{
    // The latest load of a configured entry replaces one made before its files changed.
    if (const auto configured = configured_.find(entry); configured != configured_.end())
        configured->second = voice;
}

void VoiceCache::keep(const std::shared_ptr<const Voice>& voice)
{
    // Removing first moves a kept voice to the end rather than listing it twice. With room for
    // two, using A turns A, B into B, A, and loading C then drops B. With room for none, the list
    // ends up empty.
    kept_.remove(voice);
    kept_.push_back(voice);
    while (kept_.size() > kept_voices_)
        kept_.pop_front();
}

std::size_t VoiceCache::loads() const
{
    const std::lock_guard lock(mutex_);
    return loads_;
}

std::size_t VoiceCache::voices() const
{
    const std::lock_guard lock(mutex_);
    // Expired entries stay until the next load, so the map's size would count too many.
    return static_cast<std::size_t>(
        std::count_if(loaded_.begin(), loaded_.end(), [](const auto& entry) { return !entry.second.expired(); }));
}

} // namespace tts
