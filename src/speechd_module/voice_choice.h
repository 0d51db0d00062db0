#pragma once
// The voices the module offers speech-dispatcher and the server voice a message speaks
// with.

#include "speechd_module/module_config.h"
#include "speechd_module/module_settings.h"

#include <string>
#include <string_view>
#include <vector>

namespace tts::speechd {

struct OfferedVoice {
    std::string name;     // the server's voice name
    std::string language; // "en-US", "ca-ES", "en"
    bool operator==(const OfferedVoice&) const = default;
};

// The server's MaryTTS-style voice list ("<name> <locale> <gender>" per line) with each
// locale as a language tag ("en_US" becomes "en-US"; the server's "und" stays).
std::vector<OfferedVoice> parse_server_voices(std::string_view body);

// The voices for LIST VOICES: the AddVoice lines when there are any, else the server's.
std::vector<OfferedVoice> offered_voices(const ModuleConfig& config, const std::vector<OfferedVoice>& server_voices);

// The server voice for a message: the synthesis voice when offered; else the AddVoice
// line for the language and symbolic voice, else the first for the language; else the
// first offered voice of the language (the whole tag, then its first part); else
// DefaultVoice, which may be empty (the server's default voice).
std::string choose_voice(const ModuleSettings& settings, const ModuleConfig& config,
                         const std::vector<OfferedVoice>& offered);

} // namespace tts::speechd
