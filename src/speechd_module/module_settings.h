#pragma once
// The speech settings speech-dispatcher sends with SET before each message, and how they
// become a request to the server: rate as a duration factor, pitch as a shift in
// semitones, volume as a gain applied to the samples.

#include <stdexcept>
#include <string>
#include <string_view>

namespace tts::speechd {

// A SET line the module cannot take (unknown name, a value out of range or not a number).
class SettingError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

enum class PunctuationMode { none, some, most, all };
enum class CapitalsMode { none, spell, icon };

struct ModuleSettings {
    int rate = 0;           // -100..100
    int pitch = 0;          // -100..100
    int pitch_range = 0;    // -100..100, taken and kept; the server's contour has no range
    int volume = 100;       // -100..100
    PunctuationMode punctuation = PunctuationMode::none;
    bool spelling = false;
    CapitalsMode capitals = CapitalsMode::none;
    std::string voice_type;        // symbolic voice: "male1", "female2", ... (lower case)
    std::string language;          // "en", "ca", "en-US"; empty when unset
    std::string synthesis_voice;   // a voice name from LIST VOICES; empty when unset
};

// Applies one "name=value" line of SET; "NULL" leaves a text setting unset. False for a
// name the module does not know (left for the caller to log: newer speech-dispatchers may
// send more). Throws SettingError for a bad value.
bool apply_setting(ModuleSettings& settings, std::string_view name, std::string_view value);

// rate -100..100 to the server's duration factor: 4 at -100, 1 at 0, 0.25 at 100, halving
// every 50 steps.
double duration_factor(int rate);
// pitch -100..100 to -12..12 semitones.
double pitch_semitones(int pitch);
// volume -100..100 to an amplitude factor: 0 at -100, 1 (unchanged) at 100, linear between.
double volume_gain(int volume);

} // namespace tts::speechd
