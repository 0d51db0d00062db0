#include "festival_labels/feature_text.h"

#include <array>
#include <cstdio>

namespace tts {
namespace {

std::string number_text(double number)
{
    // Scheme makes a whole number from 0 to 99 its shared cell of that number, so -0
    // prints as 0.
    if (number == 0)
        number = 0;
    std::array<char, 64> text{};
    const int length = std::snprintf(text.data(), text.size(), "%.8g", number);
    return std::string(text.data(), static_cast<std::size_t>(length));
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
