/*
 * Reads the attribute strings of speech markup into numbers and combines the values of nested
 * elements. The readers strip surrounding blanks, then match labels and units as their attribute
 * allows; numeric text goes through one strict parser, and values beyond a limit are mostly moved
 * to it, not refused. Text that fits no form ends in invalid(), which quotes the value as it was
 * given. Nothing is kept between calls, and the combine functions hold sums and products to the
 * same limits, so deep nesting cannot pass them.
 */
#include "markup/markup_values.h"

#include "platform/ascii_case.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace tts {
namespace {

using Label = std::pair<std::string_view, double>;

constexpr std::array<Label, 6> rate_labels = {
    {{"x-slow", 0.5}, {"slow", 0.75}, {"medium", 1.0}, {"fast", 1.5}, {"x-fast", 2.0}, {"default", 1.0}}};
constexpr std::array<Label, 6> pitch_labels = {
    {{"x-low", -6.0}, {"low", -3.0}, {"medium", 0.0}, {"high", 3.0}, {"x-high", 6.0}, {"default", 0.0}}};
// Decibels; silence is handled apart.
constexpr std::array<Label, 6> volume_labels = {
    {{"x-soft", -12.0}, {"soft", -6.0}, {"medium", 0.0}, {"loud", 4.0}, {"x-loud", 8.0}, {"default", 0.0}}};
// Milliseconds, in whole numbers, so the cast in read_break_strength loses nothing.
constexpr std::array<Label, 6> strength_labels = {
    {{"none", 0}, {"x-weak", 100}, {"weak", 200}, {"medium", 400}, {"strong", 700}, {"x-strong", 1000}}};

constexpr double max_volume_number = 100.0;
constexpr double semitones_per_octave = 12.0;
constexpr double milliseconds_per_second = 1000.0;

// Never returns, so a reader may dereference its optional after the check that calls this.
[[noreturn]] void invalid(std::string_view what, std::string_view value)
{
    throw std::invalid_argument("invalid " + std::string(what) + " \"" + std::string(value) + "\"");
}

std::string_view trimmed(std::string_view value)
{
    constexpr std::string_view blanks = " \t\r\n";
    const std::size_t first = value.find_first_not_of(blanks);
    // A blank value becomes an empty view, which the readers then refuse; substr from npos would
    // throw std::out_of_range instead.
    if (first == std::string_view::npos)
        return {};
    return value.substr(first, value.find_last_not_of(blanks) - first + 1);
}

template <std::size_t N>
std::optional<double> label_value(const std::array<Label, N>& labels, std::string_view value)
{
    for (const auto& [label, number] : labels)
        if (equals_ignoring_ascii_case(value, label))
            return number;
    return std::nullopt;
}

// A decimal number filling `text` (an optional sign, digits, a fraction, an exponent).
// One beyond a double's range is read as the largest double of its sign (or as 0 when
// too small), so that it takes the bound of its attribute like any value beyond it.
std::optional<double> number(std::string_view text)
{
    // std::from_chars takes a minus but no plus, so the plus is removed here. The check below
    // keeps "+-5" from passing as -5.
    const bool plus = text.starts_with('+');
    if (plus)
        text.remove_prefix(1);
    if (text.empty() || (plus && text.starts_with('-')))
        return std::nullopt;
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value,
                                              std::chars_format::general);
    if (end != text.data() + text.size() || (error != std::errc{} && error != std::errc::result_out_of_range))
        return std::nullopt;
    // from_chars reports too large and too small with the same error and leaves `value` unchanged.
    // strtod tells them apart: "1e999" gives infinity, "1e-999" gives 0.
    if (error == std::errc::result_out_of_range) {
        const double magnitude = std::strtod(std::string(text).c_str(), nullptr);
        value = std::isfinite(magnitude) ? magnitude
                                         : std::copysign(std::numeric_limits<double>::max(), magnitude);
    }
    // from_chars also accepts the words "inf" and "nan", which are refused here.
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

// Looks at the text because the parsed number cannot tell "+0" from "0", and the sign decides
// between a relative and an absolute value.
bool is_signed(std::string_view text) { return text.starts_with('+') || text.starts_with('-'); }

// `text` without the unit `unit` at its end (any case), when it ends so.
std::optional<std::string_view> without_unit(std::string_view text, std::string_view unit)
{
    // The length is compared first, since the subtraction would wrap for a text shorter than the
    // unit. A lone "%" gives an empty view, which number() refuses.
    if (text.size() < unit.size() || !equals_ignoring_ascii_case(text.substr(text.size() - unit.size()), unit))
        return std::nullopt;
    return text.substr(0, text.size() - unit.size());
}

// Dividing by 20 gives an amplitude factor, not a power: -20 dB is 0.1 and +6 dB about 2.
double gain_of_decibels(double decibels) { return std::pow(10.0, decibels / 20.0); }

// The ratio must be above zero: 2 gives 12 semitones, 0.5 gives -12.
double semitones_of_ratio(double ratio) { return semitones_per_octave * std::log2(ratio); }

MarkupPitch bounded(MarkupPitch pitch)
{
    if (pitch.base_hz)
        pitch.base_hz = std::clamp(*pitch.base_hz, 1.0, max_markup_hertz);
    pitch.semitones = std::clamp(pitch.semitones, -max_markup_semitones, max_markup_semitones);
    pitch.hertz = std::clamp(pitch.hertz, -max_markup_hertz, max_markup_hertz);
    return pitch;
}

// The result is not yet bounded; callers do that. Failure is an empty optional, so that each
// caller can name its own attribute in the error.
std::optional<MarkupPitch> pitch_value(std::string_view text)
{
    if (const auto semitones = label_value(pitch_labels, text))
        return MarkupPitch{std::nullopt, *semitones, 0.0};
    if (const auto st = without_unit(text, "st")) {
        const auto value = number(*st);
        if (!value || !is_signed(*st))
            return std::nullopt;
        return MarkupPitch{std::nullopt, *value, 0.0};
    }
    if (const auto hz = without_unit(text, "Hz")) {
        const auto value = number(*hz);
        if (!value)
            return std::nullopt;
        // The sign picks the meaning: "+20Hz" moves the pitch by 20, while "180Hz" sets a base and
        // must be above zero.
        if (is_signed(*hz))
            return MarkupPitch{std::nullopt, 0.0, *value};
        if (*value <= 0.0)
            return std::nullopt;
        return MarkupPitch{*value, 0.0, 0.0};
    }
    if (const auto percent = without_unit(text, "%")) {
        const auto value = number(*percent);
        // At -100% the ratio would be 0 and have no finite logarithm. "+100%" is ratio 2, so 12
        // semitones.
        if (!value || !is_signed(*percent) || *value <= -100.0)
            return std::nullopt;
        return MarkupPitch{std::nullopt, semitones_of_ratio(1.0 + *value / 100.0), 0.0};
    }
    return std::nullopt;
}

} // namespace

double read_rate(std::string_view value)
{
    const std::string_view text = trimmed(value);
    if (const auto label = label_value(rate_labels, text))
        return *label;
    std::optional<double> rate;
    if (const auto percent = without_unit(text, "%")) {
        // "150%" gives 1.5, "+10%" gives 1.1 and "-10%" gives 0.9.
        if (const auto n = number(*percent))
            rate = is_signed(*percent) ? 1.0 + *n / 100.0 : *n / 100.0;
    } else {
        rate = number(text);
    }
    // Zero and below are refused, while a small positive rate such as 0.1 is raised to the minimum
    // of 0.25.
    if (!rate || *rate <= 0.0)
        invalid("rate", value);
    return std::clamp(*rate, min_markup_rate, max_markup_rate);
}

MarkupPitch read_pitch(std::string_view value)
{
    const auto pitch = pitch_value(trimmed(value));
    if (!pitch)
        invalid("pitch", value);
    return bounded(*pitch);
}

double read_volume(std::string_view value)
{
    const std::string_view text = trimmed(value);
    if (equals_ignoring_ascii_case(text, "silent"))
        return 0.0;
    std::optional<double> decibels = label_value(volume_labels, text);
    if (!decibels) {
        if (const auto db = without_unit(text, "dB")) {
            // A plain number is a linear share of the voice's volume, "50" giving 0.5, and returns
            // before the decibel bounds, so "0" is true silence. "+50" without a unit matches
            // neither form and is refused.
            decibels = number(*db);
        } else if (const auto n = number(text); n && !is_signed(text) && *n >= 0.0 && *n <= max_volume_number) {
            return *n / max_volume_number;
        }
    }
    if (!decibels)
        invalid("volume", value);
    return gain_of_decibels(std::clamp(*decibels, min_markup_decibels, max_markup_decibels));
}

std::vector<ContourPoint> read_contour(std::string_view value)
{
    std::vector<ContourPoint> points;
    std::string_view rest = trimmed(value);
    while (!rest.empty()) {
        // Each pass takes one "(position,pitch)" group off the front; blanks between groups are
        // optional.
        const std::size_t close = rest.find(')');
        if (!rest.starts_with('(') || close == std::string_view::npos)
            invalid("contour", value);
        const std::string_view inside = rest.substr(1, close - 1);
        rest = trimmed(rest.substr(close + 1));
        const std::size_t comma = inside.find(',');
        if (comma == std::string_view::npos)
            invalid("contour", value);
        // -1 stands for a position that is missing its "%" or cannot be read, so the range check
        // below refuses it too.
        double percent = -1.0;
        if (const auto position = without_unit(trimmed(inside.substr(0, comma)), "%"))
            percent = number(*position).value_or(-1.0);
        const auto pitch = pitch_value(trimmed(inside.substr(comma + 1)));
        if (percent < 0.0 || percent > 100.0 || !pitch)
            invalid("contour", value);
        points.push_back({percent / 100.0, bounded(*pitch)});
    }
    if (points.empty())
        invalid("contour", value);
    return points;
}

std::uint32_t read_break_time(std::string_view value)
{
    const std::string_view text = trimmed(value);
    std::optional<double> milliseconds;
    // "ms" has to be tried before "s": "250ms" also ends in "s", and the rest, "250m", is no
    // number.
    if (const auto ms = without_unit(text, "ms"))
        milliseconds = number(*ms);
    else if (const auto s = without_unit(text, "s"))
        if (const auto seconds = number(*s))
            milliseconds = *seconds * milliseconds_per_second;
    if (!milliseconds || *milliseconds < 0.0 || is_signed(text))
        invalid("break time", value);
    // The limit is applied before rounding, so that a huge time fits the integer types. "1.5s"
    // gives 1500.
    return static_cast<std::uint32_t>(std::lround(std::min(*milliseconds, double(max_break_milliseconds))));
}

std::uint32_t read_break_strength(std::string_view value)
{
    const auto milliseconds = label_value(strength_labels, trimmed(value));
    if (!milliseconds)
        invalid("break strength", value);
    return static_cast<std::uint32_t>(*milliseconds);
}

MarkupPitch combine_pitch(const MarkupPitch& outer, const MarkupPitch& inner)
{
    // An inner base drops the outer shifts: "180Hz" inside "+2st" is plain 180 Hz, while "+2st"
    // inside "180Hz" keeps the base and adds the shift.
    if (inner.base_hz)
        return inner;
    return bounded({outer.base_hz, outer.semitones + inner.semitones, outer.hertz + inner.hertz});
}

// The bound holds at each level of nesting: rate 3 inside 2 is cut to 4, and 0.5 inside that gives
// 2, not 3.
double combine_rate(double outer, double inner) { return std::clamp(outer * inner, min_markup_rate, max_markup_rate); }

double combine_volume(double outer, double inner)
{
    const double volume = outer * inner;
    // Silence must return before the clamp, which would raise it to the lowest gain, 0.001.
    if (volume == 0.0)
        return 0.0;
    return std::clamp(volume, gain_of_decibels(min_markup_decibels), gain_of_decibels(max_markup_decibels));
}

} // namespace tts
