/*
 * Reads the content of a say-as element into the fields its kind calls for, or gives nothing when
 * the content does not fit. read_say_as trims the content and picks one reader by kind; the reader
 * checks the text, normalises the numbers and returns them as strings in a fixed order. The
 * readers share small helpers for digit runs, grouped thousands and separated parts, and keep no
 * state between calls. Lengths are checked before digits are turned into an int, so the conversion
 * cannot overflow.
 */
#include "markup/say_as.h"

#include "platform/ascii_case.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace tts {
namespace {

// The longest numbers read: the front ends' number words stop short of larger ones.
constexpr std::size_t max_integer_digits = 12;
constexpr std::size_t max_ordinal_digits = 6;
constexpr std::size_t max_year_digits = 4;
constexpr std::size_t max_telephone_digits = 20;

struct Currency {
    std::string_view code;
    std::string_view sign;
};
constexpr std::array<Currency, 4> currencies{{{"USD", "$"}, {"EUR", "\u20AC"}, {"GBP", "\u00A3"}, {"JPY", "\u00A5"}}};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool all_digits(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), is_digit); }

// The result is a view into `text`, which must outlive it; only spaces are trimmed, not tabs or
// line ends.
std::string_view trimmed(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Digits without leading zeros ("0" for zero).
std::string without_leading_zeros(std::string_view digits)
{
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string("0") : std::string(digits.substr(first));
}

// Callers pass at most six checked digits, which fit an int; without digits the value stays 0.
int number(std::string_view digits)
{
    int value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

// "1,234,567" or "1234567": the digits; nothing otherwise.
std::optional<std::string> grouped_digits(std::string_view text)
{
    if (all_digits(text))
        return std::string(text);
    const std::size_t first_comma = text.find(',');
    // Without a comma the position is npos, which is greater than 3, so this also refuses text
    // that is neither plain digits nor grouped.
    if (first_comma == 0 || first_comma > 3 || !all_digits(text.substr(0, first_comma)))
        return std::nullopt;
    std::string digits(text.substr(0, first_comma));
    // Each step takes a comma and three digits: in "1,234,567" it reads "234" after the comma at 1
    // and "567" after the one at 5, then stops at 9. A short group, as in "12,34", fails the
    // length test.
    for (std::size_t at = first_comma; at < text.size(); at += 4) {
        if (text[at] != ',' || at + 4 > text.size() || !all_digits(text.substr(at + 1, 3)))
            return std::nullopt;
        digits += text.substr(at + 1, 3);
    }
    return digits;
}

std::optional<SayAs> read_cardinal(std::string_view text)
{
    std::string sign;
    // The minus sign U+2212 takes three bytes in UTF-8, hence the longer prefix; a plus is dropped
    // and leaves the sign empty.
    if (text.starts_with('-') || text.starts_with('+') || text.starts_with("\u2212")) {
        sign = text.starts_with('+') ? "" : "-";
        text.remove_prefix(text.starts_with("\u2212") ? 3 : 1);
    }
    const std::size_t point = text.find('.');
    const std::optional<std::string> integer = grouped_digits(text.substr(0, point));
    std::string fraction;
    // A point needs digits on both sides, so "5." and ".5" give nothing. The fraction keeps its
    // zeros: "-1,234.50" becomes "-", "1234", "50".
    if (point != std::string_view::npos) {
        fraction = text.substr(point + 1);
        if (!all_digits(fraction))
            return std::nullopt;
    }
    if (!integer || integer->size() > max_integer_digits)
        return std::nullopt;
    return SayAs{"cardinal", {sign, without_leading_zeros(*integer), fraction}};
}

std::optional<SayAs> read_ordinal(std::string_view text)
{
    const auto digits_end = std::find_if_not(text.begin(), text.end(), is_digit);
    const std::string_view digits = text.substr(0, static_cast<std::size_t>(digits_end - text.begin()));
    // Whatever follows the digits is the written suffix: 21st, 1r, 2a, 3º, 4.
    const std::string_view suffix = text.substr(digits.size());
    // The suffix is measured in bytes, so "º" counts as two. number() runs last, after the length
    // check, and refuses zero.
    const bool suffix_readable = suffix.size() <= 3 && suffix.find(' ') == std::string_view::npos;
    if (digits.empty() || digits.size() > max_ordinal_digits || !suffix_readable || number(digits) == 0)
        return std::nullopt;
    return SayAs{"ordinal", {without_leading_zeros(digits)}};
}

// The numbers of `text` between separators.
std::vector<std::string_view> numbers_between(std::string_view text, std::string_view separators)
{
    std::vector<std::string_view> numbers;
    std::size_t at = 0;
    // Running up to and including the end yields an empty last part after a trailing separator,
    // and two separators in a row yield an empty part between them; callers refuse both because
    // they hold no digits. The parts are views into `text`.
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find_first_of(separators, at), text.size());
        numbers.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return numbers;
}

std::optional<SayAs> read_date(std::string_view format, std::string_view text)
{
    constexpr std::string_view formats[] = {"mdy", "dmy", "ymd", "md", "dm", "ym", "my", "y", "m", "d"};
    if (std::find(std::begin(formats), std::end(formats), format) == std::end(formats))
        return std::nullopt;
    const std::vector<std::string_view> numbers = numbers_between(text, "/-. ");
    // Each letter of the format takes one number: "mdy" with "12/08/2026" gives year "2026", month
    // "12" and day "8".
    if (numbers.size() != format.size())
        return std::nullopt;
    std::string year, month, day;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const std::string_view value = numbers[i];
        if (!all_digits(value))
            return std::nullopt;
        if (format[i] == 'y') {
            if (value.size() > max_year_digits)
                return std::nullopt;
            year = value;
        } else if (format[i] == 'm') {
            if (value.size() > 2 || number(value) < 1 || number(value) > 12)
                return std::nullopt;
            month = without_leading_zeros(value);
        } else {
            if (value.size() > 2 || number(value) < 1 || number(value) > 31)
                return std::nullopt;
            day = without_leading_zeros(value);
        }
    }
    return SayAs{"date", {year, month, day}};
}

std::optional<SayAs> read_time(std::string_view format, std::string_view text)
{
    if (!format.empty() && format != "hms12" && format != "hms24")
        return std::nullopt;
    // The period, with or without a blank and points: "pm", "PM", "p.m.".
    std::string period;
    std::string lower = ascii_lower(text);
    // With the points gone "3:45 p.m." becomes "3:45 pm", and cutting the period and the blank
    // before it leaves "3:45".
    std::erase(lower, '.');
    for (const std::string_view written : {"am", "pm"}) {
        if (lower.size() > 2 && lower.ends_with(written)) {
            period = written;
            lower.resize(lower.size() - 2);
            while (!lower.empty() && lower.back() == ' ')
                lower.pop_back();
        }
    }
    const std::vector<std::string_view> parts = numbers_between(lower, ":");
    if (parts.size() < 2 || parts.size() > 3 || parts[0].size() > 2 || !all_digits(parts[0]))
        return std::nullopt;
    for (std::size_t i = 1; i < parts.size(); ++i)
        if (parts[i].size() != 2 || !all_digits(parts[i]) || number(parts[i]) > 59)
            return std::nullopt;
    const int hours = number(parts[0]);
    const bool twelve_hours = format == "hms12" || (format.empty() && !period.empty());
    // On the twelve-hour clock hours run from 1 to 12 and the period may be left out; on the
    // 24-hour clock they run from 0 to 23 and a period is refused.
    if (twelve_hours ? hours < 1 || hours > 12 : hours > 23 || !period.empty())
        return std::nullopt;
    // "3:45 pm" gives "15" as hours of the day; 12 am becomes "00", 12 pm stays "12", and without
    // a period the hours keep their value.
    int day_hours = hours;
    if (period == "pm" && hours < 12)
        day_hours += 12;
    else if (period == "am" && hours == 12)
        day_hours = 0;
    std::string hours_of_day = std::to_string(day_hours);
    if (hours_of_day.size() < 2)
        hours_of_day.insert(0, "0");
    return SayAs{"time", {std::to_string(hours), std::string(parts[1]),
                          parts.size() == 3 ? std::string(parts[2]) : std::string(), period, hours_of_day}};
}

std::optional<SayAs> read_telephone(std::string_view text)
{
    // The first field is there even without a plus, so the groups start at the second: "+1 (555)
    // 123-4567" gives "+", "1", "555", "123", "4567".
    SayAs reading{"telephone", {""}};
    if (text.starts_with('+')) {
        reading.fields[0] = "+";
        text.remove_prefix(1);
    }
    std::size_t digits = 0;
    std::string group;
    for (const char c : text) {
        if (is_digit(c)) {
            group += c;
            ++digits;
            continue;
        }
        if (std::string_view(" -.()").find(c) == std::string_view::npos)
            return std::nullopt;
        // Separators in a row, such as a bracket and a blank, add no empty group.
        if (!group.empty())
            reading.fields.push_back(std::move(group));
        group.clear();
    }
    if (!group.empty())
        reading.fields.push_back(std::move(group));
    if (digits == 0 || digits > max_telephone_digits)
        return std::nullopt;
    return reading;
}

std::optional<SayAs> read_currency(std::string_view format, std::string_view text)
{
    const Currency* currency = nullptr;
    // The sign or code at either end, with or without a blank.
    const std::string lower_text = ascii_lower(text);
    // The first match in table order wins, sign before code; a currency found in the content takes
    // precedence over the one in the format.
    for (const Currency& each : currencies) {
        for (const std::string_view written : {each.sign, each.code}) {
            const std::string lower_written = ascii_lower(written);
            if (lower_text.starts_with(lower_written)) {
                text.remove_prefix(written.size());
                currency = &each;
            } else if (lower_text.ends_with(lower_written)) {
                text.remove_suffix(written.size());
                currency = &each;
            }
            if (currency)
                break;
        }
        if (currency)
            break;
    }
    if (!currency) {
        const auto named = std::find_if(currencies.begin(), currencies.end(),
                                        [&](const Currency& c) { return equals_ignoring_ascii_case(c.code, format); });
        if (named == currencies.end())
            return std::nullopt;
        currency = &*named;
    }
    text = trimmed(text);
    // The decimal part: after a point, or after a comma followed by one or two digits at
    // the end ("12,50").
    std::size_t point = text.find('.');
    // In "12,50" the comma and what follows are 3 bytes, so the comma is the decimal one; in
    // "1,234" they are 4, so it groups thousands.
    const std::size_t comma = text.rfind(',');
    if (point == std::string_view::npos && comma != std::string_view::npos && text.size() - comma <= 3)
        point = comma;
    const std::optional<std::string> units = grouped_digits(text.substr(0, point));
    std::string cents;
    if (point != std::string_view::npos) {
        cents = text.substr(point + 1);
        if (cents.empty() || cents.size() > 2 || !all_digits(cents))
            return std::nullopt;
        // One digit means tenths: "12.5" gives cents "50", while "12.00" gives empty cents, the
        // same as "12".
        if (cents.size() == 1)
            cents += '0';
        if (cents == "00")
            cents.clear();
    }
    if (!units || units->size() > max_integer_digits)
        return std::nullopt;
    return SayAs{"currency", {std::string(currency->code), without_leading_zeros(*units), cents, std::string(currency->sign)}};
}

} // namespace

std::optional<SayAs> read_say_as(std::string_view kind, std::string_view format, std::string_view content)
{
    const std::string_view text = trimmed(content);
    if (text.empty())
        return std::nullopt;
    // Kinds are matched exactly, case included, and only date, time and currency look at the
    // format.
    if (kind == "cardinal")
        return read_cardinal(text);
    if (kind == "ordinal")
        return read_ordinal(text);
    if (kind == "date")
        return read_date(format, text);
    if (kind == "time")
        return read_time(format, text);
    if (kind == "telephone")
        return read_telephone(text);
    if (kind == "currency")
        return read_currency(format, text);
    return std::nullopt;
}

} // namespace tts
