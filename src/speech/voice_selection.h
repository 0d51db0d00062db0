#pragma once
// The voice a request speaks with, chosen from config.cf the same way by every front end,
// and why a choice fails, with the texts clients are told.

#include "speech/speech_services.h"
#include "speech/synthesizer.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace tts {

// Error texts of voice selection, as clients are told them.
inline constexpr std::string_view cannot_open_configuration_text = "Can't open configuration file";
inline constexpr std::string_view exception_text = "Exception";
inline constexpr std::string_view unknown_voice_text = "Unknown voice";

// Voice selection failed; what() is the text of its cause.
class VoiceSelectionError : public std::runtime_error {
public:
    enum class Cause {
        // config.cf cannot be opened.
        configuration_unreadable,
        // No voice entry of the name asked for.
        unknown_voice,
        // The configuration or the voice's files cannot be read or used.
        voice_unusable,
    };
    explicit VoiceSelectionError(Cause cause);

    Cause cause() const { return cause_; }

private:
    Cause cause_;
};

struct SelectedVoice {
    Synthesizer synthesizer;
    // Lower-cased name of the voice entry.
    std::string name;
};

// Loads (or takes from the cache) the voice entry `requested` names, else the default
// one, and checks that its transcription can take it (an RHVoice voice's language), with
// a fresh synthesizer whose random-bit cursors are at their start; the configuration it
// reads is also shown to the services' warm keeper. Throws VoiceSelectionError.
SelectedVoice select_voice(const std::string& config_path, std::string_view requested,
                           std::string_view default_voice, SpeechServices& services);

} // namespace tts
