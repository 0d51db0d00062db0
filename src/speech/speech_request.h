#pragma once
// What every front end checks and does the same way before it renders speech: the
// voice chosen from config.cf, the limits on a request's text, the error texts clients
// are told and the memory a request may hold.

#include "speech/speech_services.h"
#include "speech/synthesizer.h"

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tts {

// Text longer than this is refused: its synthesis would take gigabytes and block a
// worker for minutes.
inline constexpr std::size_t max_text_bytes = 16384;

// Error texts of voice selection, as clients are told them.
inline constexpr std::string_view cannot_open_configuration_text = "Can't open configuration file";
inline constexpr std::string_view exception_text = "Exception";
inline constexpr std::string_view unknown_voice_text = "Unknown voice";

// Voice selection failed; what() is one of the texts above.
class VoiceSelectionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct SelectedVoice {
    Synthesizer synthesizer;
    // Lower-cased name of the voice entry.
    std::string name;
};

// Loads (or takes from the cache) the voice entry `requested` names, else the default
// one, and checks that its transcription can take it (an RHVoice voice's language), with
// a fresh synthesizer whose random-bit cursors are at their start; the
// configuration it reads is also shown to the services' warm keeper. Throws
// VoiceSelectionError.
SelectedVoice select_voice(const std::string& config_path, std::string_view requested,
                           std::string_view default_voice, SpeechServices& services);

// The failure text of a request that cannot be rendered: "Exception. Detail: <message>",
// line breaks turned into spaces.
std::string failure_text(std::string message);

// Why `text` and its emotion request cannot be rendered (too long, invalid UTF-8), as
// the message failure_text wraps; nothing when they can.
std::optional<std::string> text_problem(std::string_view emotion_request, std::string_view text);

bool is_utf8(std::string_view text);

// Bytes a synthesis request with `text_bytes` of text may hold at its peak, for the
// scheduler's memory budget; `text_bytes` 0 gives the cost of a request without synthesis.
std::size_t synthesis_memory_cost(std::size_t text_bytes);

// The same for speech whose durations are stretched by up to `duration_factor` (at least
// 1), with `pause_milliseconds` of pauses added.
std::size_t synthesis_memory_cost(std::size_t text_bytes, double duration_factor, std::uint64_t pause_milliseconds);

} // namespace tts
