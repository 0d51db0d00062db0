// A config.cf file: read as an INFO tree or rejected with a parse error; then voice
// listing and selection, the voice parameters with their clamps, every value's typed
// conversions and the emotion entries.

#include "fuzz_check.h"
#include "support/temp_dir.h"
#include "voice/configuration.h"
#include "voice/emotion_table.h"
#include "voice/memory_file.h"
#include "voice/voice_loader.h"

#include <boost/property_tree/exceptions.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tts {
namespace {

using fuzz::require;

// Deeper nodes are not visited: the walk below recurses.
constexpr std::size_t max_walk_depth = 32;

// An empty current directory: emotion entries look for their random bits files there.
struct ScratchDirectory {
    test::TempDir directory;

    ScratchDirectory() { std::filesystem::current_path(directory.path()); }
};

template <class T>
bool within(const std::optional<T>& value, T low, T high)
{
    return !value || (*value >= low && *value <= high);
}

void check_parameters(const ConfigTree& voice)
{
    const VoiceParameters p = read_voice_parameters(voice);
    require(within(p.sampling_rate, 1, 48000), "sampling rate clamped");
    require(within(p.frame_period, 1, 48000), "frame period clamped");
    require(within(p.alpha, 0.0, 1.0), "alpha clamped");
    require(within(p.beta, -0.8, 0.8), "beta clamped");
    require(!p.stage || *p.stage >= 0, "stage not negative");
    require(p.audio_buffer_size >= 0 && p.audio_buffer_size <= 48000, "audio buffer size clamped");
    require(within(p.uv_threshold, 0.0, 1.0), "voicing threshold clamped");
    for (const auto& weight : {p.gv_weight_mgc, p.gv_weight_lf0, p.gv_weight_lpf})
        require(within(weight, 0.0, 2.0), "global variance weight clamped");
    require(p.gv_switch_path.find('\\') == std::string::npos, "switch path has forward slashes only");
}

// Every value converts completely or not at all: a value read as an integer reads as
// the same real number, and no real is infinite or not a number.
void check_conversions(const ConfigTree& node, std::size_t depth)
{
    if (depth > max_walk_depth)
        return;
    for (const auto& [key, child] : node) {
        const auto as_int = child.get_value_optional<int>();
        const auto as_real = child.get_value_optional<double>();
        child.get_value_optional<bool>();
        if (as_int)
            require(as_real && *as_real == *as_int, "an integer is also a real", child.data());
        if (as_real)
            require(std::isfinite(*as_real), "a real is finite", child.data());
        check_conversions(child, depth + 1);
    }
}

void check_selection(const ConfigTree& tree)
{
    const std::vector<std::string> names = voice_names(tree);
    require(names.size() == tree.count("voice"), "one name per voice entry");
    const auto first = select_voice_node(tree, "", "");
    require(first.has_value() == !names.empty(), "the first voice is chosen when none is named");
    for (const std::string& name : names) {
        if (name.empty())
            continue;
        std::string upper = name;
        for (char& c : upper)
            c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        const auto by_request = select_voice_node(tree, upper, "other");
        const auto by_default = select_voice_node(tree, "", name);
        for (const auto& voice : {by_request, by_default}) {
            require(voice.has_value(), "a listed name selects a voice", name);
            require(ascii_lower(voice->get<std::string>("name", "")) == ascii_lower(name),
                    "the selected voice has the requested name", name);
        }
    }
}

} // namespace
} // namespace tts

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tts;
    static const ScratchDirectory scratch;
    const MemoryFile file(std::string_view(reinterpret_cast<const char*>(data), size));
    ConfigTree tree;
    try {
        tree = read_configuration(file.path());
    } catch (const ConfigurationParseError&) {
        return 0;
    }
    check_selection(tree);
    check_conversions(tree, 0);
    for (const auto& [key, voice] : tree) {
        if (key != "voice")
            continue;
        check_parameters(voice);
        EmotionTable emotions;
        for (const auto& [entry_key, entry] : voice) {
            if (entry_key != "emotion")
                continue;
            try {
                read_emotion_entry(emotions, entry);
            } catch (const boost::property_tree::ptree_bad_path&) {
            }
        }
    }
    return 0;
}
