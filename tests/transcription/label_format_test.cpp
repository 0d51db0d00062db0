/*
 * Checks how a line of 66 feature columns turns into one label, and which lines are refused with
 * which message. Each case starts from a generated base line with some columns changed, and its
 * expected label is one of two complete labels with the affected fields edited. A column 2 of
 * "pau" selects the pause layout, whatever else selects the phone layout. The parameterised test
 * then expects either that label or a std::invalid_argument with the exact message.
 */
#include "transcription/label_format.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace tts {
namespace {

// Column n of the base line holds the number 100 + n, so every column is numeric and
// every value in a label shows where it came from.
std::string feature_line(const std::map<int, std::string>& changes = {}, const std::string& separator = " ")
{
    std::string line;
    for (int n = 1; n <= 66; ++n) {
        const auto change = changes.find(n);
        // A change replaces the whole column and may be empty, which leaves two separators next to
        // each other.
        line +=
            (n > 1 ? separator : "") + (change != changes.end() ? change->second : std::to_string(100 + n));
    }
    return line;
}

// Most fields copy a column, but some are computed. In "@105_8" column 4 gives 104 + 1 = 105, and
// column 12 less column 4 gives 112 - 104 = 8. In "@115-16" column 14 gives 114 + 1, and column 30
// less column 14 gives 130 - 114. In "^144=4" the 4 is column 48 less column 44.
const std::string phone_label =
    "163^101-102+103=164@105_8/A:105_108_111/B:106-109-112@115-16&116-117#118-119$120-121!121-122;123-124"
    "|125/C:107+110+113/D:126_129/E:127+130@133+133&135+135#136+137/F:128_131/G:138_141/H:139=142^144=4"
    "|145/I:140=143/J:146+147-148\n";

const std::string pause_label =
    "163^101-pau+103=164@x_x/A:149_151_153/B:x-x-x@x-x&x-x#x-x$x-x!x-x;x-x|x/C:150+152+154/D:155_157"
    "/E:x+x@x+x&x+x#x+x/F:156_158/G:159_161/H:x=x^144=4|145/I:160=162/J:146+147-148\n";

// Replaces the first match only, so callers include neighbouring characters in `from` to pin down
// the field. `from` must occur: otherwise the expectation reports it and replace throws
// std::out_of_range for the position npos.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

// An empty label and no label differ: the empty line succeeds with an empty string, while a single
// blank fails.
struct Case {
    const char* name;
    std::string line;
    std::optional<std::string> label; // nothing: the line fails
    // Compared only when label holds nothing.
    std::string error = "";
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const std::string bad_line(bad_feature_line_message);
const std::string bad_integer(bad_integer_message);

class ConvertFeatureLine : public testing::TestWithParam<Case> {};

TEST_P(ConvertFeatureLine, GivesTheLabelOrTheError)
{
    const Case& c = GetParam();
    // This call stands outside the try block, so an unexpected exception fails the test.
    if (c.label) {
        EXPECT_EQ(convert_feature_line(c.line), *c.label);
        return;
    }
    try {
        convert_feature_line(c.line);
        FAIL() << "no error";
    } catch (const std::invalid_argument& error) {
        // The expected message is a std::string, so the text is compared and not the pointers.
        EXPECT_EQ(error.what(), c.error);
    }
}

// Separators are not merged: two in a row enclose an empty column, which passes where the column
// is copied (25) and fails where it is read as a number (4). Neighbours are compared as text, so
// "0" becomes x but "00" is kept. Inputs must fit 32 bits, yet results may exceed them:
// -2147483648 in column 12 less 7 in column 4 gives -2147483655, and 2147483647 in column 16 plus
// 1 gives 2147483648.
INSTANTIATE_TEST_SUITE_P(
    Lines, ConvertFeatureLine,
    testing::Values(
        Case{"phone", feature_line(), phone_label}, Case{"pause", feature_line({{2, "pau"}}), pause_label},
        Case{"empty_line_gives_nothing", "", std::string()},
        Case{"carriage_return_at_the_end", feature_line() + "\r", phone_label},
        Case{"one_trailing_blank_dropped", feature_line() + " ", phone_label},
        Case{"two_trailing_blanks", feature_line() + "  ", std::nullopt, bad_line},
        Case{"single_blank", " ", std::nullopt, bad_line},
        Case{"sixty_five_columns", feature_line().substr(0, feature_line().rfind(' ')), std::nullopt,
             bad_line},
        Case{"sixty_seven_columns", feature_line() + " 1", std::nullopt, bad_line},
        Case{"every_white_space_separates", feature_line({}, "\t"), phone_label},
        Case{"vertical_tab_and_form_feed_separate",
             replaced(replaced(feature_line(), " 102 ", "\v102\f"), " 150 ", "\n150\r"), phone_label},
        Case{"adjacent_separators_make_an_empty_column", feature_line({{25, ""}}),
             replaced(phone_label, "|125/", "|/")},
        Case{"empty_column_inside_counts", replaced(feature_line(), " 125 ", " 125  "), std::nullopt,
             bad_line},
        Case{"neighbours_0_become_x", feature_line({{1, "0"}, {3, "0"}, {63, "0"}, {64, "0"}}),
             replaced(phone_label, "163^101-102+103=164@", "x^x-102+x=x@")},
        Case{"neighbour_00_is_copied", feature_line({{1, "00"}, {63, "00"}}),
             replaced(phone_label, "163^101-", "00^00-")},
        Case{"pause_neighbours_0_become_x", feature_line({{2, "pau"}, {3, "0"}, {64, "0"}}),
             replaced(pause_label, "-pau+103=164@", "-pau+x=x@")},
        Case{"position_in_syllable", feature_line({{4, "0"}, {12, "3"}}),
             replaced(replaced(phone_label, "@105_8/", "@1_3/"), "-109-112@", "-109-3@")},
        Case{"phrase_position_negative", feature_line({{44, "5"}, {48, "2"}}),
             replaced(replaced(phone_label, "^144=4|", "^5=-3|"), "-148\n", "-2\n")},
        Case{"signs_and_range_ends", feature_line({{4, "+7"}, {12, "-2147483648"}, {16, "2147483647"}}),
             replaced(replaced(replaced(phone_label, "@105_8/", "@8_-2147483655/"), "-112@", "--2147483648@"),
                      "&116-117#", "&116-2147483648#")},
        Case{"minus_zero", feature_line({{14, "-0"}}), replaced(phone_label, "@115-16&", "@1-130&")},
        Case{"capital_pau_is_a_phone", feature_line({{2, "PAU"}}), replaced(phone_label, "-102+", "-PAU+")},
        Case{"pau_with_more_letters_is_a_phone", feature_line({{2, "paus"}}),
             replaced(phone_label, "-102+", "-paus+")},
        Case{"copied_columns_are_not_checked", feature_line({{25, "\xc9\x91"}, {45, "L-L%"}}),
             replaced(replaced(phone_label, "|125/", "|\xc9\x91/"), "|145/", "|L-L%/")},
        Case{"non_numeric_column_fails_a_phone", feature_line({{14, "abc"}}), std::nullopt, bad_integer},
        Case{"pause_never_reads_phone_columns", feature_line({{2, "pau"}, {14, "abc"}, {4, "x"}, {12, "?"}}),
             pause_label},
        Case{"pause_still_reads_column_44", feature_line({{2, "pau"}, {44, "abc"}}), std::nullopt,
             bad_integer},
        Case{"above_32_bits", feature_line({{4, "2147483648"}}), std::nullopt, bad_integer},
        Case{"below_32_bits", feature_line({{4, "-2147483649"}}), std::nullopt, bad_integer},
        Case{"far_above_32_bits", feature_line({{4, "99999999999999999999"}}), std::nullopt, bad_integer},
        Case{"empty_integer_column", feature_line({{4, ""}}), std::nullopt, bad_integer},
        Case{"sign_alone", feature_line({{4, "+"}}), std::nullopt, bad_integer},
        Case{"two_signs", feature_line({{4, "+-1"}}), std::nullopt, bad_integer},
        Case{"trailing_letter", feature_line({{4, "7a"}}), std::nullopt, bad_integer},
        Case{"hexadecimal", feature_line({{4, "0x1"}}), std::nullopt, bad_integer},
        Case{"fraction", feature_line({{48, "1.0"}}), std::nullopt, bad_integer}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
} // namespace tts
