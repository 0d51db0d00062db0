/*
 * Loads the INFO file into a property tree, picks a voice entry from it and reads typed values out
 * of such an entry. Failures to open and to parse become separate exception types, while a value
 * that is absent or does not convert goes back to the caller as nothing or as its fallback.
 */
#include "voice/configuration.h"

#include <boost/property_tree/info_parser.hpp>

#include <algorithm>
#include <fstream>

namespace tts {

ConfigTree read_configuration(const std::filesystem::path& config_path)
{
    if (config_path.empty())
        throw ConfigurationOpenError();
    std::ifstream file(config_path, std::ios::binary);
    if (!file)
        throw ConfigurationOpenError();
    ConfigTree tree;
    try {
        boost::property_tree::read_info(file, tree);
    } catch (const std::exception& error) {
        // Only the message survives the translation, so callers need not know the parser's own
        // exception types.
        throw ConfigurationParseError(error.what());
    }
    return tree;
}

std::vector<std::string> voice_names(const ConfigTree& tree)
{
    std::vector<std::string> names;
    for (const auto& [key, voice] : tree)
        if (key == "voice")
            names.push_back(voice.get<std::string>("name", ""));
    return names;
}

std::optional<ConfigTree> select_voice_node(const ConfigTree& tree, std::string_view requested,
                                            std::string_view default_voice)
{
    // With both names empty `wanted` stays empty, and the loop below then accepts the first voice
    // entry whatever its name.
    const std::string wanted = ascii_lower(requested.empty() ? default_voice : requested);
    for (const auto& [key, voice] : tree) {
        if (key != "voice")
            continue;
        if (wanted.empty() || ascii_lower(voice.get<std::string>("name", "")) == wanted)
            return voice;
    }
    return std::nullopt;
}

std::optional<int> read_int(const ConfigTree& node, const std::string& path)
{
    auto value = node.get_optional<int>(path);
    return value ? std::optional<int>(*value) : std::nullopt;
}

std::optional<double> read_real(const ConfigTree& node, const std::string& path)
{
    auto value = node.get_optional<double>(path);
    return value ? std::optional<double>(*value) : std::nullopt;
}

std::optional<bool> read_bool(const ConfigTree& node, const std::string& path)
{
    auto value = node.get_optional<bool>(path);
    return value ? std::optional<bool>(*value) : std::nullopt;
}

std::string read_text(const ConfigTree& node, const std::string& path, const std::string& fallback)
{
    return node.get<std::string>(path, fallback);
}

int read_int_clamped(const ConfigTree& node, const std::string& path, int fallback, int low, int high)
{
    // The fallback passes through the clamp too: a missing value with fallback 50 and range 0 to
    // 20 gives 20. `low` must not exceed `high`, or std::clamp is undefined.
    return std::clamp(read_int(node, path).value_or(fallback), low, high);
}

double read_real_clamped(const ConfigTree& node, const std::string& path, double fallback, double low,
                         double high)
{
    return std::clamp(read_real(node, path).value_or(fallback), low, high);
}

} // namespace tts
