#include "speech/warm_keeper.h"

#include "voice/festival_setup.h"
#include "voice/voice.h"

#include <algorithm>

namespace tts {
namespace {

// The script, with its lexicon, of every festival-mode voice entry of `voice_nodes`, each
// once, in their order. An entry whose lexicon cannot be read has none: its load reports why.
std::vector<FestivalScript> festival_scripts(const std::filesystem::path& config_dir,
                                             const std::vector<ConfigTree>& voice_nodes)
{
    std::vector<FestivalScript> scripts;
    for (const ConfigTree& voice_node : voice_nodes) {
        try {
            if (read_transcription_mode(voice_node) != TranscriptionMode::festival)
                continue;
            FestivalScript script = read_festival_setup(config_dir, voice_node).script;
            if (std::find(scripts.begin(), scripts.end(), script) == scripts.end())
                scripts.push_back(std::move(script));
        } catch (const std::exception&) {
            continue;
        }
    }
    return scripts;
}

// Every voice entry, the default one first, then the others in file order.
std::vector<ConfigTree> voices_in_load_order(const ConfigTree& tree, std::string_view default_voice)
{
    std::vector<ConfigTree> nodes;
    std::optional<std::size_t> default_index;
    const std::string wanted = ascii_lower(default_voice);
    for (const auto& [key, voice_node] : tree) {
        if (key != "voice")
            continue;
        if (!default_index && (wanted.empty() || ascii_lower(voice_node.get("name", "")) == wanted))
            default_index = nodes.size();
        nodes.push_back(voice_node);
    }
    if (default_index)
        std::rotate(nodes.begin(), nodes.begin() + static_cast<std::ptrdiff_t>(*default_index),
                    nodes.begin() + static_cast<std::ptrdiff_t>(*default_index) + 1);
    return nodes;
}

} // namespace

WarmKeeper::WarmKeeper(VoiceCache& voices, FestivalPool& festival, std::string festival_dir)
    : voices_(voices), festival_(festival), festival_dir_(std::move(festival_dir)),
      loader_([this](std::stop_token stop) { load_voices(stop); })
{
}

WarmKeeper::~WarmKeeper()
{
    loader_.request_stop();
    loader_.join();
}

void WarmKeeper::warm_up(const std::filesystem::path& config_path, std::string_view default_voice)
{
    {
        const std::lock_guard lock(mutex_);
        default_voice_ = default_voice;
    }
    try {
        configuration_read(config_path, read_configuration(config_path));
    } catch (const std::exception&) {
        // Nothing to warm; the requests that need the configuration report why.
    }
}

void WarmKeeper::configuration_read(const std::filesystem::path& config_path, const ConfigTree& tree)
{
    {
        const std::lock_guard lock(mutex_);
        if (seen_ && *seen_ == tree)
            return;
        seen_ = tree;
        to_load_ = VoicesToLoad{config_path.parent_path(), voices_in_load_order(tree, default_voice_)};
        // Under the lock, so that of two different configurations read at once the one
        // seen last sets the floor. The default voice's script is started first.
        festival_.keep_warm(festival_dir_, festival_scripts(to_load_->config_dir, to_load_->voice_nodes));
    }
    changed_.notify_all();
}

bool WarmKeeper::loaded() const
{
    const std::lock_guard lock(mutex_);
    return !to_load_ && !loading_;
}

bool WarmKeeper::warm() const { return loaded() && festival_.floor_warm(); }

void WarmKeeper::load_voices(std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    while (changed_.wait(lock, stop, [this] { return to_load_.has_value(); })) {
        const VoicesToLoad voices = std::move(*to_load_);
        to_load_.reset();
        loading_ = true;
        lock.unlock();
        voices_.keep_configured(voices.config_dir, voices.voice_nodes);
        for (const ConfigTree& voice_node : voices.voice_nodes) {
            if (stop.stop_requested())
                break;
            try {
                voices_.acquire(voices.config_dir, voice_node);
            } catch (const std::exception&) {
                // Left for the voice's selection to report.
            }
        }
        lock.lock();
        loading_ = false;
    }
}

} // namespace tts
