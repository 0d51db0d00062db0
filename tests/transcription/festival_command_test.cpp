#include "transcription/run_festival.h"

#include <gtest/gtest.h>

#include <string>

namespace tts {
namespace {

struct Case {
    const char* name;
    std::string text;
    std::string literal; // what stands between the quotes of the string literal
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class FestivalCommand : public testing::TestWithParam<Case> {};

TEST_P(FestivalCommand, TextBecomesOneStringLiteral)
{
    const Case& c = GetParam();
    EXPECT_EQ(festival_command(c.text),
              "(begin (print (convert_text \"" + c.literal + "\")) (fflush nil))\n");
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Texts, FestivalCommand,
    testing::Values(Case{"plain", "Hello world.", "Hello world."}, Case{"empty", "", ""},
                    Case{"quotes_escaped", R"(say "hi")", R"(say \"hi\")"},
                    Case{"backslashes_escaped", R"(a\b\\)", R"(a\\b\\\\)"},
                    Case{"backslash_before_quote", R"(\")", R"(\\\")"},
                    Case{"injection_stays_inside", R"(a") (system "touch injected") (")",
                         R"(a\") (system \"touch injected\") (\")"},
                    Case{"line_ends_as_escapes", "one\r\ntwo\tthree", R"(one\r\ntwo\tthree)"},
                    Case{"nul_and_control_bytes_become_blanks", "a\0b\x01\x04\x1b\x1f"s + "c", "a b    c"},
                    Case{"octal_escape_start_is_not_an_escape", R"(\0101)", R"(\\0101)"},
                    Case{"utf8_and_delete_unchanged", "\xc3\xbc\x7f\xe2\x82\xac",
                         "\xc3\xbc\x7f\xe2\x82\xac"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
} // namespace tts

namespace tts {
namespace {

TEST(FestivalMarkedCommand, MarksAreQuotedDataAfterThePrelude)
{
    const std::vector<TokenMark> marks = {
        {1, TokenMark::Kind::phones, {{{"t", "ax"}, false}, {{"m", "aa"}, true}}, {}},
        {2, TokenMark::Kind::say_as, {}, {"currency", "USD", "1\") (system \"x", "\\"}},
        {3, TokenMark::Kind::silent, {}, {}},
    };
    EXPECT_EQ(festival_call("convert_text_begin", "a b \"c\" d", marks),
              std::string(festival_prelude) +
                  "(begin (text2lab_mark_tokens (quote ((2 phones (((t ax) 0) ((m aa) 1))) "
                  "(3 say-as \"currency\" \"USD\" \"1\\\") (system \\\"x\" \"\\\\\") (4 silent)))) "
                  "(print (convert_text_begin \"a b \\\"c\\\" d\")) (text2lab_mark_tokens nil) (fflush nil))\n");
    EXPECT_EQ(festival_call("convert_text_begin", "a", {}), "(begin (print (convert_text_begin \"a\")) (fflush nil))\n");
}

} // namespace
} // namespace tts
