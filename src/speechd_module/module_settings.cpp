/*
 * Checks the name and value pairs of a SET command, stores them in ModuleSettings, and converts
 * the stored numbers into the factors a speech request uses. Each value is parsed before it is
 * assigned, so a SettingError leaves the old value in place. The converters rely on the range
 * check made here and do not clamp.
 */
#include "speechd_module/module_settings.h"

#include "platform/ascii_case.h"

#include <charconv>
#include <cmath>

namespace tts::speechd {
namespace {

constexpr int setting_limit = 100;
// The rate scale is exponential: each 50 steps up halve the duration, and each 50 steps down
// double it.
constexpr double rate_steps_per_halving = 50.0;
constexpr double semitones_at_full_pitch = 12.0;
constexpr std::string_view unset_value = "NULL";

int ranged_int(std::string_view name, std::string_view value)
{
    int number = 0;
    // from_chars skips no blanks and takes no plus sign, and the check of end refuses trailing
    // characters, so "50" and "-50" pass while "+50", "50 " and an empty value throw.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (error != std::errc() || end != value.data() + value.size())
        throw SettingError(std::string(name) + " must be a whole number");
    if (number < -setting_limit || number > setting_limit)
        throw SettingError(std::string(name) + " must be within -100..100");
    return number;
}

PunctuationMode punctuation_of(std::string_view value)
{
    if (value == "none")
        return PunctuationMode::none;
    if (value == "some")
        return PunctuationMode::some;
    if (value == "most")
        return PunctuationMode::most;
    if (value == "all")
        return PunctuationMode::all;
    throw SettingError("punctuation_mode must be none, some, most or all");
}

bool spelling_of(std::string_view value)
{
    if (value == "on")
        return true;
    if (value == "off")
        return false;
    throw SettingError("spelling_mode must be on or off");
}

CapitalsMode capitals_of(std::string_view value)
{
    if (value == "none")
        return CapitalsMode::none;
    if (value == "spell")
        return CapitalsMode::spell;
    if (value == "icon")
        return CapitalsMode::icon;
    throw SettingError("cap_let_recogn must be none, spell or icon");
}

} // namespace

bool apply_setting(ModuleSettings& settings, std::string_view name, std::string_view value)
{
    // For the settings that take words, "NULL" restores the default: no punctuation names, no
    // spelling, no capitals handling, or an empty string for the voice and language names.
    const bool unset = value == unset_value;
    if (name == "rate")
        settings.rate = ranged_int(name, value);
    else if (name == "pitch")
        settings.pitch = ranged_int(name, value);
    else if (name == "pitch_range")
        settings.pitch_range = ranged_int(name, value);
    else if (name == "volume")
        settings.volume = ranged_int(name, value);
    else if (name == "punctuation_mode")
        settings.punctuation = unset ? PunctuationMode::none : punctuation_of(value);
    else if (name == "spelling_mode")
        settings.spelling = unset ? false : spelling_of(value);
    else if (name == "cap_let_recogn")
        settings.capitals = unset ? CapitalsMode::none : capitals_of(value);
    else if (name == "voice")
        settings.voice_type = unset ? std::string() : ascii_lower(value);
    else if (name == "language")
        settings.language = unset ? std::string() : std::string(value);
    else if (name == "synthesis_voice")
        settings.synthesis_voice = unset ? std::string() : std::string(value);
    else
        return false;
    return true;
}

// Rate 0 gives 1.0, 50 gives 0.5, 100 gives 0.25 and -100 gives 4.0. The divisor is a double, so
// steps between these are not rounded away.
double duration_factor(int rate) { return std::exp2(-rate / rate_steps_per_halving); }

// Linear, up to an octave each way: 100 gives 12 semitones, -25 gives -3.
double pitch_semitones(int pitch) { return pitch * semitones_at_full_pitch / setting_limit; }

// Maps -100..100 onto 0..1: -100 is silence, the middle value 0 gives 0.5, and 100 gives 1.0, so
// the gain never goes above one.
double volume_gain(int volume) { return (volume + setting_limit) / (2.0 * setting_limit); }

} // namespace tts::speechd
