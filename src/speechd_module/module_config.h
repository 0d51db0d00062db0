#pragma once
// The module's configuration file, in speech-dispatcher's "Key value" format (values may be
// quoted; '#' starts a comment):
//   TtsServerUrl "http://127.0.0.1:59125"
//   TtsTokenFile "/etc/speech-dispatcher/modules/tts.token"
//   AddVoice "en" "FEMALE1" "slt"
//   DefaultVoice "slt"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tts::speechd {

class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::string_view default_server_url = "http://127.0.0.1:59125";

struct AddedVoice {
    std::string language;     // as speech-dispatcher names it: "en", "ca", "en-US"
    std::string symbolic;     // lower case: "female1"
    std::string server_voice; // the server's voice name
};

struct ModuleConfig {
    std::string server_url{default_server_url};
    std::string token; // the token file's first line; empty without a token file
    std::vector<AddedVoice> voices;
    std::string default_voice;
    std::vector<std::string> ignored_lines; // keys the module does not know, for the log
};

// Reads the text of a configuration file; `base` resolves a relative TtsTokenFile.
// Throws ConfigError with the line number for a malformed line or an unreadable token file.
ModuleConfig parse_module_config(std::string_view text, const std::filesystem::path& base);
ModuleConfig read_module_config(const std::filesystem::path& path);

} // namespace tts::speechd
