#pragma once
// The attribute values of speech markup: speaking rate, pitch, volume, pitch contours and
// pause lengths, in the forms SSML writes them. Each reader throws std::invalid_argument
// for a value it cannot read.
//
// | Attribute | Forms | Labels |
// |---|---|---|
// | rate | multiplier `1.5`, percentage `150%`, relative `+10%` / `-10%` | x-slow 0.5, slow 0.75, medium 1, fast 1.5, x-fast 2, default 1 |
// | pitch | `+2st`, `-20Hz`, `+10%`, absolute `180Hz` | x-low -6 st, low -3 st, medium 0, high +3 st, x-high +6 st, default 0 |
// | volume | `+6dB` / `-6dB`, `0`..`100` (100 the voice's own) | silent, x-soft -12 dB, soft -6 dB, medium 0, loud +4 dB, x-loud +8 dB, default 0 |
// | contour | `(0%,+20Hz) (50%,+3st) (100%,-10%)`: positions and pitches as above | |
// | break time | `250ms`, `1.5s` | strength: none 0, x-weak 100 ms, weak 200 ms, medium 400 ms, strong 700 ms, x-strong 1000 ms |

#include "markup/spoken_markup.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace tts {

// The longest single pause; a longer time is read as this.
inline constexpr std::uint32_t max_break_milliseconds = 10000;
// Values beyond these bounds are read as the bound, and so are nested values that combine
// beyond them.
inline constexpr double min_markup_rate = 0.25;
inline constexpr double max_markup_rate = 4.0;
inline constexpr double max_markup_semitones = 24.0;
inline constexpr double max_markup_hertz = 1000.0;
inline constexpr double min_markup_decibels = -60.0;
inline constexpr double max_markup_decibels = 12.0;

// Speaking rate multiplier, from min_markup_rate to max_markup_rate.
double read_rate(std::string_view value);

// Pitch change relative to the enclosing pitch; semitones and hertz within their bounds,
// a base from 1 to max_markup_hertz.
MarkupPitch read_pitch(std::string_view value);

// Amplitude factor, 0 for silent.
double read_volume(std::string_view value);

// Contour points with positions from 0 to 1, in the order written.
std::vector<ContourPoint> read_contour(std::string_view value);

// A pause's length from its time attribute, at most max_break_milliseconds.
std::uint32_t read_break_time(std::string_view value);

// A pause's length from its strength attribute.
std::uint32_t read_break_strength(std::string_view value);

// The pitch `inner` gives inside a part whose pitch is `outer`: an absolute base replaces
// everything outside, relative changes add up, within their bounds.
MarkupPitch combine_pitch(const MarkupPitch& outer, const MarkupPitch& inner);

// The rate `inner` gives inside a part of rate `outer`: their product, within the bounds.
double combine_rate(double outer, double inner);

// The volume `inner` gives inside a part of volume `outer`: their product, within the
// bounds (silent stays silent).
double combine_volume(double outer, double inner);

} // namespace tts
