#pragma once
// The voice configuration file config.cf: an INFO-format property tree read anew on
// every request that needs it, and the typed lookups with defaults and clamps that
// voice loading uses.

#include "platform/ascii_case.h"

#include <boost/property_tree/ptree.hpp>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tts {

// Keys and values are the file's bytes (a UTF-8 file gives UTF-8 names and paths).
using ConfigTree = boost::property_tree::ptree;

// The file cannot be opened (or no configuration file was found at start-up).
class ConfigurationOpenError : public std::runtime_error {
public:
    ConfigurationOpenError() : std::runtime_error("Can't open configuration file") {}
};

// The file was opened but could not be read as an INFO tree.
class ConfigurationParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

ConfigTree read_configuration(const std::filesystem::path& config_path);

// The `name` of every top-level "voice" entry in file order; an absent name is empty.
std::vector<std::string> voice_names(const ConfigTree& tree);

// The voice entry to load: by name (ASCII case-insensitive) when `requested` is not
// empty, else by `default_voice` when that is not empty, else the first entry.
// Nothing when no entry matches.
std::optional<ConfigTree> select_voice_node(const ConfigTree& tree, std::string_view requested,
                                            std::string_view default_voice);

// The language part of a locale: "ca" of "ca_ES" or "ca-ES".
inline std::string_view locale_language(std::string_view locale)
{
    return locale.substr(0, locale.find_first_of("_-"));
}

// Typed lookups: a missing value, or one that does not convert completely in the
// classic locale, counts as absent.
std::optional<int> read_int(const ConfigTree& node, const std::string& path);
std::optional<double> read_real(const ConfigTree& node, const std::string& path);
std::optional<bool> read_bool(const ConfigTree& node, const std::string& path);
std::string read_text(const ConfigTree& node, const std::string& path, const std::string& fallback);

// The first child of `node` named `path`, then clamped to [low, high]; `fallback`
// (also clamped) when absent.
int read_int_clamped(const ConfigTree& node, const std::string& path, int fallback, int low, int high);
double read_real_clamped(const ConfigTree& node, const std::string& path, double fallback, double low,
                         double high);

} // namespace tts
