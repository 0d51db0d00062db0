/*
 * Feeds server-sent event text to the reader in pieces and decodes the audio such events carry.
 * The reader keeps unfinished input between calls to feed and hands out an event once its blank
 * line has arrived. It leaves the data as text, so base64 is decoded separately by decode_audio.
 */
#include "speechd_module/event_stream.h"

#include <gtest/gtest.h>

namespace tts::speechd {
namespace {

TEST(EventStreamReader, EventsCompleteAcrossAnyCutOfTheBytes)
{
    // The last event ends its lines with CR LF, so some cuts fall between the two bytes.
    const std::string stream = "event: audio\ndata: AAB/fw==\n\nevent: mark\ndata: {\"name\":\"m\",\"sample\":2}\n\n"
                               "event: end\r\ndata: {\"samples\":2}\r\n\r\n";
    const std::vector<ServerEvent> expected = {
        {"audio", "AAB/fw=="}, {"mark", "{\"name\":\"m\",\"sample\":2}"}, {"end", "{\"samples\":2}"}};
    // Both ends are included: cut 0 and the full length each make one feed empty.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        EventStreamReader reader;
        std::vector<ServerEvent> events = reader.feed(std::string_view(stream).substr(0, cut));
        for (ServerEvent& event : reader.feed(std::string_view(stream).substr(cut)))
            events.push_back(std::move(event));
        EXPECT_EQ(events, expected) << "cut at " << cut;
    }
}

TEST(EventStreamReader, RefusesAnEventWithoutBound)
{
    EventStreamReader reader;
    // Twenty blocks of 1 MiB without a line feed never complete the data line, so the reader must
    // stop buffering before 20 MiB.
    const std::string block(1024 * 1024, 'A');
    EXPECT_THROW(
        {
            reader.feed("event: audio\ndata: ");
            for (int i = 0; i < 20; ++i)
                reader.feed(block);
        },
        std::length_error);
}

TEST(DecodeAudio, LittleEndianSamplesFromBase64)
{
    // 00 00 | 00 7f | ff 7f ... : "AAAAf/9/" is 00 00 00 7f ff 7f.
    EXPECT_EQ(decode_audio("AAAAf/9/"), (std::vector<std::int16_t>{0, 0x7f00, 0x7fff}));
    // The padded group holds the two bytes 01 00, which is 1 with the low byte first.
    EXPECT_EQ(decode_audio("AQA="), (std::vector<std::int16_t>{1}));
    EXPECT_EQ(decode_audio(""), std::vector<std::int16_t>{});
    EXPECT_THROW(decode_audio("AA!A"), std::invalid_argument);
}

} // namespace
} // namespace tts::speechd
