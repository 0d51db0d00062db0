/*
 * Turns one Festival feature line into one label by walking a fixed table. convert_feature_line
 * splits the line into views, checks the column count, decides from column 2 whether the segment
 * is a pause, and then appends a prefix and a value for each entry of label_layout. append_value
 * computes that value by its ValueKind, calling read_integer only where arithmetic is needed. The
 * count check has to come first, because later column access is unchecked.
 */
#include "transcription/label_format.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace tts {
namespace {

// Includes the two unused columns at the end, so a line with only the 64 used ones is refused.
constexpr std::size_t feature_column_count = 66;
constexpr std::string_view pause_phone = "pau";
constexpr std::string_view separators = " \t\r\n\v\f";

// How one label position is computed from the feature columns (numbered from 1).
enum class ValueKind { column, column_or_x, column_plus_one, column_difference, x };

// Column numbers start at 1, so the default 0 means no column; second matters only for
// column_difference, and x reads neither.
struct Value {
    ValueKind kind;
    int first = 0;
    int second = 0;
};

constexpr Value column(int n) { return {ValueKind::column, n}; }
constexpr Value column_or_x(int n) { return {ValueKind::column_or_x, n}; }
constexpr Value plus_one(int n) { return {ValueKind::column_plus_one, n}; }
constexpr Value difference(int n, int m) { return {ValueKind::column_difference, n, m}; }
constexpr Value x{ValueKind::x};

// The prefix is written for phones and pauses alike, so both kinds of label have the same fields
// and differ only in their values.
struct Position {
    std::string_view prefix; // written before the value
    Value normal;            // for a phone
    Value pause;             // for a pause segment
};

// The order of the entries is the order of the label, and the column numbers must stay within 1 to
// 66. p6 and p7 show how plus_one and difference pair up: with column 4 at 0 and column 12 at 3
// they give 1 and 3, and with column 4 at 2 they give 3 and 1, a position counted from either end.
constexpr std::array<Position, 53> label_layout{{
    {"", column_or_x(63), column_or_x(63)},        // p1
    {"^", column_or_x(1), column_or_x(1)},         // p2
    {"-", column(2), column(2)},                   // p3
    {"+", column_or_x(3), column_or_x(3)},         // p4
    {"=", column_or_x(64), column_or_x(64)},       // p5
    {"@", plus_one(4), x},                         // p6
    {"_", difference(12, 4), x},                   // p7
    {"/A:", column(5), column(49)},                // a1
    {"_", column(8), column(51)},                  // a2
    {"_", column(11), column(53)},                 // a3
    {"/B:", column(6), x},                         // b1
    {"-", column(9), x},                           // b2
    {"-", column(12), x},                          // b3
    {"@", plus_one(14), x},                        // b4
    {"-", difference(30, 14), x},                  // b5
    {"&", plus_one(15), x},                        // b6
    {"-", plus_one(16), x},                        // b7
    {"#", plus_one(17), x},                        // b8
    {"-", plus_one(18), x},                        // b9
    {"$", plus_one(19), x},                        // b10
    {"-", plus_one(20), x},                        // b11
    {"!", column(21), x},                          // b12
    {"-", column(22), x},                          // b13
    {";", column(23), x},                          // b14
    {"-", column(24), x},                          // b15
    {"|", column(25), x},                          // b16
    {"/C:", column(7), column(50)},                // c1
    {"+", column(10), column(52)},                 // c2
    {"+", column(13), column(54)},                 // c3
    {"/D:", column(26), column(55)},               // d1
    {"_", column(29), column(57)},                 // d2
    {"/E:", column(27), x},                        // e1
    {"+", column(30), x},                          // e2
    {"@", plus_one(32), x},                        // e3
    {"+", column(33), x},                          // e4
    {"&", plus_one(34), x},                        // e5
    {"+", column(35), x},                          // e6
    {"#", column(36), x},                          // e7
    {"+", column(37), x},                          // e8
    {"/F:", column(28), column(56)},               // f1
    {"_", column(31), column(58)},                 // f2
    {"/G:", column(38), column(59)},               // g1
    {"_", column(41), column(61)},                 // g2
    {"/H:", column(39), x},                        // h1
    {"=", column(42), x},                          // h2
    {"^", column(44), column(44)},                 // h3
    {"=", difference(48, 44), difference(48, 44)}, // h4
    {"|", column(45), column(45)},                 // h5
    {"/I:", column(40), column(60)},               // i1
    {"=", column(43), column(62)},                 // i2
    {"/J:", column(46), column(46)},               // j1
    {"+", column(47), column(47)},                 // j2
    {"-", column(48), column(48)},                 // j3
}};

// The views point into the caller's line, which must outlive them. Two separators in a row keep an
// empty column, so that later columns hold their numbers: "a", two blanks and "b" give three
// columns.
std::vector<std::string_view> split_columns(std::string_view line)
{
    std::vector<std::string_view> columns;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = line.find_first_of(separators, start);
        columns.push_back(line.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    // A line ending in a separator yields one empty column too many. Only one is dropped, so a
    // second trailing separator still counts as a column. The loop pushes at least once, so back()
    // is valid.
    if (columns.back().empty())
        columns.pop_back();
    return columns;
}

// An optional sign followed by decimal digits, within the signed 32-bit range.
std::int64_t read_integer(std::string_view text)
{
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // Unsigned, so that 2147483648, the magnitude of the lowest 32-bit integer, can be read before
    // the sign is applied.
    std::uint32_t magnitude = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    // The range is not symmetric: -2147483648 passes, while 2147483648 is refused.
    const std::uint32_t limit = negative ? std::uint32_t{1} << 31 : (std::uint32_t{1} << 31) - 1;
    // from_chars accepts no sign, so a second sign fails here as it should.
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() || magnitude > limit)
        throw std::invalid_argument(std::string(bad_integer_message));
    // Widening before the negation keeps -2147483648 from overflowing, and leaves room for the
    // sums and differences in append_value.
    return negative ? -std::int64_t{magnitude} : std::int64_t{magnitude};
}

// Plain columns are copied without a check; only column_plus_one and column_difference require
// integers and can throw std::invalid_argument.
void append_value(std::string& label, const Value& value, const std::vector<std::string_view>& columns)
{
    // Maps the table's numbering from 1 to the vector's index from 0.
    const auto at = [&columns](int n) { return columns[static_cast<std::size_t>(n - 1)]; };
    switch (value.kind) {
    case ValueKind::column:
        label += at(value.first);
        break;
    case ValueKind::column_or_x:
        // Compares text, not numbers: only a column that is exactly "0" becomes x, while "00"
        // would be copied as it stands.
        label += at(value.first) == "0" ? std::string_view("x") : at(value.first);
        break;
    case ValueKind::column_plus_one:
        label += std::to_string(read_integer(at(value.first)) + 1);
        break;
    case ValueKind::column_difference:
        label += std::to_string(read_integer(at(value.first)) - read_integer(at(value.second)));
        break;
    case ValueKind::x:
        label += 'x';
        break;
    }
}

} // namespace

std::string convert_feature_line(std::string_view line)
{
    // Only a truly empty line gives an empty result; a line of a single blank has one column and
    // throws.
    if (line.empty())
        return {};
    const std::vector<std::string_view> columns = split_columns(line);
    if (columns.size() != feature_column_count)
        throw std::invalid_argument(std::string(bad_feature_line_message));

    // Index 1 is column 2, the same column that p3 prints.
    const bool pause = columns[1] == pause_phone;
    std::string label;
    for (const Position& position : label_layout) {
        // For a pause with columns 63 and 1 at "0", column 3 at "h" and column 64 at "e", the
        // label starts x^x-pau+h=e@x_x/A: and goes on with column 49.
        label += position.prefix;
        append_value(label, pause ? position.pause : position.normal, columns);
    }
    label += '\n';
    return label;
}

} // namespace tts
