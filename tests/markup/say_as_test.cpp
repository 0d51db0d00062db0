// Say-as contents read as their kind and format says, or left as written.

#include "markup/say_as.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tts {
namespace {

// Each row gives the two attributes, the content and the fields expected in order. A content that
// does not fit its kind or format yields no reading at all, never a partial one.
TEST(SayAs, ReadsEachKindsFieldsOrLeavesTheContentAsItStands)
{
    struct Case {
        std::string kind;
        std::string format;
        std::string content;
        // Empty means that the content must be left as written, which differs from a reading with
        // empty fields.
        std::optional<std::vector<std::string>> fields;
    };
    // Field order depends on the kind: sign, whole part and fraction for a cardinal; year, month
    // and day for a date, whatever order the format gives; hour, minute, second, half of the day
    // and two-digit 24-hour hour for a time; code, units, hundredths and symbol for a currency. So
    // 12:05:09a.m. ends in 00 and 3:45 PM in 15, while 12,5 with a euro sign gives 12 and 50, the
    // comma taken as a decimal point and the fraction padded. A fraction of 00 becomes empty.
    const std::vector<Case> cases = {
        {"cardinal", "", "1,234,567", std::vector<std::string>{"", "1234567", ""}},
        {"cardinal", "", " -007.25 ", std::vector<std::string>{"-", "7", "25"}},
        {"cardinal", "", "\u22123", std::vector<std::string>{"-", "3", ""}},
        {"cardinal", "", "12,34", std::nullopt},
        {"cardinal", "", "1234567890123", std::nullopt},
        {"ordinal", "", "21st", std::vector<std::string>{"21"}},
        {"ordinal", "", "2a", std::vector<std::string>{"2"}},
        {"ordinal", "", "0", std::nullopt},
        {"ordinal", "", "third", std::nullopt},
        {"date", "mdy", "12/18/2026", std::vector<std::string>{"2026", "12", "18"}},
        {"date", "dmy", "1-2-99", std::vector<std::string>{"99", "2", "1"}},
        {"date", "ymd", "2026.02.09", std::vector<std::string>{"2026", "2", "9"}},
        {"date", "my", "06 2026", std::vector<std::string>{"2026", "6", ""}},
        {"date", "d", "31", std::vector<std::string>{"", "", "31"}},
        {"date", "mdy", "13/18/2026", std::nullopt},
        {"date", "dm", "32/1", std::nullopt},
        {"date", "mdy", "12/18", std::nullopt},
        {"date", "", "12/18/2026", std::nullopt},
        {"date", "dd", "1/2", std::nullopt},
        {"time", "hms12", "3:45 PM", std::vector<std::string>{"3", "45", "", "pm", "15"}},
        {"time", "hms12", "12:05:09a.m.", std::vector<std::string>{"12", "05", "09", "am", "00"}},
        {"time", "hms24", "07:30", std::vector<std::string>{"7", "30", "", "", "07"}},
        {"time", "", "9:15 pm", std::vector<std::string>{"9", "15", "", "pm", "21"}},
        {"time", "hms24", "24:00", std::nullopt},
        {"time", "hms24", "3:45 pm", std::nullopt},
        {"time", "hms12", "13:00", std::nullopt},
        {"time", "hms12", "3:5", std::nullopt},
        {"time", "hm", "3:45", std::nullopt},
        {"telephone", "", "+1 (555) 123-4567", std::vector<std::string>{"+", "1", "555", "123", "4567"}},
        {"telephone", "", "555.1234", std::vector<std::string>{"", "555", "1234"}},
        {"telephone", "", "call 555", std::nullopt},
        {"currency", "", "$12.50", std::vector<std::string>{"USD", "12", "50", "$"}},
        {"currency", "", "12,5 \u20AC", std::vector<std::string>{"EUR", "12", "50", "\u20AC"}},
        {"currency", "", "gbp 1,000.00", std::vector<std::string>{"GBP", "1000", "", "\u00A3"}},
        {"currency", "JPY", "500", std::vector<std::string>{"JPY", "500", "", "\u00A5"}},
        {"currency", "", "500", std::nullopt},
        {"currency", "", "$12.505", std::nullopt},
        {"characters", "", "abc", std::nullopt},
        {"cardinal", "", "   ", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<SayAs> reading = read_say_as(c.kind, c.format, c.content);
        // Stops the test on a mismatch, since the comparison below dereferences the expected
        // fields whenever a reading came back.
        ASSERT_EQ(reading.has_value(), c.fields.has_value()) << c.kind << " " << c.format << " " << c.content;
        if (reading) {
            EXPECT_EQ(reading->kind, c.kind);
            // Compares whole vectors, so a missing trailing empty field fails as much as a wrong
            // one.
            EXPECT_EQ(reading->fields, *c.fields) << c.kind << " " << c.content;
        }
    }
}

} // namespace
} // namespace tts
