#include "festival_labels/feature_text.h"

#include <array>
#include <charconv>
#include <cmath>

namespace tts {
namespace {

// Scheme writes numbers as "%.8g": eight significant digits, so whole numbers below 1e8
// print as their digits.
constexpr int significant_digits = 8;
constexpr double plain_whole_limit = 1e8;

std::string number_text(double number)
{
    std::array<char, 64> text{};
    // Scheme makes a whole number from 0 to 99 its shared cell of that number, so -0
    // prints as 0.
    if (number == 0)
        number = 0;
    if (std::trunc(number) == number && std::abs(number) < plain_whole_limit) {
        const auto end = std::to_chars(text.data(), text.data() + text.size(), static_cast<long>(number)).ptr;
        return std::string(text.data(), end);
    }
    // As printf's "%.8g".
    const auto end = std::to_chars(text.data(), text.data() + text.size(), number, std::chars_format::general,
                                   significant_digits).ptr;
    return std::string(text.data(), end);
}

} // namespace

std::string feature_text(const EST_Val& value)
{
    if (const std::optional<double> number = feature_number(value))
        return number_text(*number);
    if (value.type() == val_string)
        return std::string(value.string_only());
    return get_c_string(lisp_val(value));
}

std::optional<double> feature_number(const EST_Val& value)
{
    if (value.type() == val_int)
        return value.Int();
    if (value.type() == val_float)
        return value.Float();
    return std::nullopt;
}

} // namespace tts
