// The HTTP front end's small parsers: phone names of labels, form
// decoding and the access token comparison.

#include "audio/wave_file_reader.h"
#include "http/access_token.h"
#include "http/marytts_api.h"
#include "http/openai_api.h"
#include "http/phone_timings.h"

#include <gtest/gtest.h>

namespace tts {
namespace {

TEST(HttpParsing, PhoneOfLabelIsBetweenMinusAndPlus)
{
    // The phone runs from the first "-" to the "+" after it, so "a-b+c-d+e" gives "b" and "x^x-+y"
    // gives an empty name. A label without such a pair comes back whole.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"x^x-pau+hh=ay@x_x/A:0_0_0", "pau"},
        {"pau^hh-ay+pau=x@1_1/A:0", "ay"},
        {"a-b+c-d+e", "b"},
        {"no-plus", "no-plus"},
        {"plain", "plain"},
        {"x^x-+y", ""},
    };
    for (const auto& [label, phone] : cases)
        EXPECT_EQ(phone_of_label(label), phone) << label;
}

TEST(HttpParsing, FormDecodingKeepsTheFirstOfRepeatedNames)
{
    const std::map<std::string, std::string> form =
        parse_form("INPUT_TEXT=Hello+w%C3%B6rld%21&VOICE=slt&VOICE=other&EMPTY=&flag&%zz=1&=x&bad=%4");
    // "%zz" and "%4" are not complete escapes and stay as written, "=x" has no name and is
    // dropped, and VOICE keeps "slt", the first of its two values.
    const std::map<std::string, std::string> expected = {
        {"INPUT_TEXT", "Hello w\xC3\xB6rld!"}, {"VOICE", "slt"}, {"EMPTY", ""}, {"flag", ""}, {"%zz", "1"},
        {"bad", "%4"}};
    EXPECT_EQ(form, expected);
}

TEST(HttpParsing, BearerTokenMustMatchExactly)
{
    EXPECT_TRUE(bearer_token_matches("Bearer abc123", "abc123"));
    // One deviation each: no header, no token, a token cut short or run on, other letter case,
    // another scheme, a second blank.
    for (const char* header : {"", "Bearer ", "Bearer abc12", "Bearer abc1234", "Bearer ABC123", "bearer abc123",
                               "Basic abc123", "Bearer  abc123"})
        EXPECT_FALSE(bearer_token_matches(header, "abc123")) << header;
}

} // namespace
} // namespace tts
