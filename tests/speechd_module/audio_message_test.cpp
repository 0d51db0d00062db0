/*
 * Pins the byte escaping first, then the audio message that carries it. The first two tests show
 * hdlc_escape and hdlc_unescape undoing each other, which lets the last one decode the message's
 * data and compare plain sample bytes. Escaping keeps line feeds out of the data, so the line feed
 * that opens the closing line marks its end.
 */
#include "speechd_module/audio_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tts::speechd {
namespace {

TEST(HdlcEscaping, EscapesLineFeedsAndTheEscapeByteOnly)
{
    struct Case {
        std::string raw;
        std::string escaped;
    };
    // An escaped byte becomes 0x7d followed by the byte xor 0x20: 0x0a gives 7d 2a, 0x7d gives 7d
    // 5d. The literal is split before "b" because the hex escape would take b as another digit.
    const std::vector<Case> cases = {
        {"", ""},
        {"abc", "abc"},
        {"\n", std::string("\x7d\x2a")},
        {"\x7d", std::string("\x7d\x5d")},
        {std::string("a\n\x7d\nb"), std::string("a\x7d\x2a\x7d\x5d\x7d\x2a" "b")},
        {std::string("\0\r\x5d\x2a", 4), std::string("\0\r\x5d\x2a", 4)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hdlc_escape(c.raw), c.escaped);
        EXPECT_EQ(hdlc_unescape(c.escaped), c.raw);
    }
}

TEST(HdlcEscaping, EveryByteValueSurvivesAndNoLineFeedRemains)
{
    std::string all;
    for (int value = 0; value < 256; ++value)
        all += static_cast<char>(value);
    const std::string escaped = hdlc_escape(all);
    EXPECT_EQ(std::count(escaped.begin(), escaped.end(), '\n'), 0);
    // Only 0x0a and 0x7d grow, by one byte each: 256 becomes 258.
    EXPECT_EQ(escaped.size(), all.size() + 2);
    EXPECT_EQ(hdlc_unescape(escaped), all);
    // An escape byte at the end has no second byte to decode.
    EXPECT_THROW(hdlc_unescape("ab\x7d"), std::invalid_argument);
}

TEST(AudioMessage, FormatLinesThenEscapedLittleEndianSamples)
{
    // 0x0a7d holds both bytes that need escaping; -1 is 0xffff.
    const std::vector<std::int16_t> samples = {0x0a7d, -1, 0x7d0a, 1};
    const std::string message = audio_message(samples, 16000);
    const std::string head = "705-bits=16\n705-num_channels=1\n705-sample_rate=16000\n705-num_samples=4\n"
                             "705-big_endian=0\n705-AUDIO";
    ASSERT_TRUE(message.starts_with(head));
    ASSERT_EQ(message[head.size()], '\0');
    const std::string tail = "\n705 AUDIO\n";
    ASSERT_TRUE(message.ends_with(tail));
    // Skips the NUL after the head and stops before the tail.
    const std::string data = message.substr(head.size() + 1, message.size() - head.size() - 1 - tail.size());
    EXPECT_EQ(data.find('\n'), std::string::npos);
    EXPECT_EQ(hdlc_unescape(data), std::string("\x7d\x0a\xff\xff\x0a\x7d\x01\x00", 8));
}

} // namespace
} // namespace tts::speechd
