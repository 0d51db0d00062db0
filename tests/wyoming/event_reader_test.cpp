// The Wyoming event reader: both placements of data, payloads, events cut anywhere, and
// the refusals of what is no event or is over a bound.

#include "wyoming/event_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tts {
namespace {

using nlohmann::json;

// Feeds `bytes` in pieces of `piece` bytes and takes every event out after each piece.
std::vector<WyomingEvent> read_all(const std::string& bytes, std::size_t piece)
{
    // One reader serves the whole stream, because an event cut between two pieces has to be
    // completed from what earlier feeds left in it.
    EventReader reader;
    std::vector<WyomingEvent> events;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        // substr shortens the last piece by itself: 10 bytes in pieces of 7 give 7 and then 3.
        reader.feed(std::string_view(bytes).substr(at, piece));
        // One piece can complete several events, so next() is called until it returns nothing; a
        // single call per feed would leave events behind when all bytes arrive at once.
        while (std::optional<WyomingEvent> event = reader.next())
            events.push_back(std::move(*event));
    }
    return events;
}

// dump() without an indent writes no raw line breaks and escapes those inside strings, so the
// added newline is the only one and marks the header's end.
std::string header_line(const json& header) { return header.dump() + "\n"; }

TEST(WyomingEventReader, ReadsBothPlacementsOfDataAndPayloadsCutAnywhere)
{
    const std::string block = json{{"text", "Bon dia."}, {"voice", {{"language", "ca"}}}}.dump();
    // The payload holds a NUL, newlines and `{}` on a line of its own, so it is read correctly
    // only by counting payload_length bytes, not by looking for a line end. Its explicit size of 5
    // keeps std::string from stopping at the NUL.
    const std::string bytes =
        header_line({{"type", "describe"}}) +
        header_line({{"type", "synthesize"}, {"data", {{"text", "Inline."}, {"extra", 1}}}}) +
        header_line({{"type", "synthesize"}, {"data", {{"text", "Replaced."}, {"kept", true}}},
                     {"data_length", block.size()}, {"version", "1.5.2"}}) +
        block + header_line({{"type", "audio-chunk"}, {"payload_length", 5}}) + std::string("\0\n{}\n", 5) +
        header_line({{"type", "synthesize-stop"}, {"data", nullptr}});
    // The sizes give everything in one feed, a cut at every byte, and cuts that fall at shifting
    // places within headers, data and payload.
    for (const std::size_t piece : {bytes.size(), std::size_t{1}, std::size_t{7}}) {
        SCOPED_TRACE(piece);
        const std::vector<WyomingEvent> events = read_all(bytes, piece);
        ASSERT_EQ(events.size(), 5U);
        EXPECT_EQ(events[0].type, "describe");
        EXPECT_EQ(events[0].data, json::object());
        EXPECT_EQ(events[1].data, (json{{"text", "Inline."}, {"extra", 1}}));
        // The separate block is merged over the header's data.
        EXPECT_EQ(events[2].data,
                  (json{{"text", "Bon dia."}, {"kept", true}, {"voice", {{"language", "ca"}}}}));
        EXPECT_EQ(events[3].type, "audio-chunk");
        EXPECT_EQ(events[3].payload, std::string("\0\n{}\n", 5));
        EXPECT_EQ(events[4].type, "synthesize-stop");
        // A null `data` gives the same empty object as the missing one in the first event.
        EXPECT_EQ(events[4].data, json::object());
    }
}

TEST(WyomingEventReader, ReadsBackWhatTheServerWrites)
{
    // The length is given because the second byte is zero. Four bytes also cannot fit in one
    // 3-byte piece, so the payload is always split.
    const std::string pcm("\x01\x00\xff\x7f", 4);
    const std::vector<WyomingEvent> events =
        read_all(encode_event("audio-chunk", {{"rate", 16000}, {"timestamp", 64}}, pcm) + encode_event("audio-stop"),
                 3);
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(events[0].data, (json{{"rate", 16000}, {"timestamp", 64}}));
    EXPECT_EQ(events[0].payload, pcm);
    EXPECT_EQ(events[1].type, "audio-stop");
}

TEST(WyomingEventReader, RefusesWhatIsNoEventOrOverABound)
{
    // Most cases fail on the header alone. The `[]` block fails only once its two bytes are read,
    // and the run of spaces is refused without any newline having come. The huge length is 2^64 -
    // 1, which would turn into -1 as a signed 64-bit number; it must be reported as too large, not
    // as invalid.
    const struct {
        const char* name;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"not JSON", "{\"type\": \"describe\"\n", "Event header is not a JSON object"},
        {"array", "[\"describe\"]\n", "Event header is not a JSON object"},
        {"no type", "{\"data\": {}}\n", "Event header without a type"},
        {"type not a string", "{\"type\": 5}\n", "Event header without a type"},
        {"data not an object", "{\"type\": \"synthesize\", \"data\": \"text\"}\n", "Event data is not a JSON object"},
        {"negative length", "{\"type\": \"x\", \"data_length\": -1}\n", "Invalid data_length"},
        {"fractional length", "{\"type\": \"x\", \"payload_length\": 1.5}\n", "Invalid payload_length"},
        {"length as text", "{\"type\": \"x\", \"payload_length\": \"4\"}\n", "Invalid payload_length"},
        {"data too long", "{\"type\": \"x\", \"data_length\": 131073}\n", "data_length too large"},
        {"payload too long", "{\"type\": \"x\", \"payload_length\": 1048577}\n", "payload_length too large"},
        {"huge length", "{\"type\": \"x\", \"payload_length\": 18446744073709551615}\n", "payload_length too large"},
        {"data block not an object", "{\"type\": \"x\", \"data_length\": 2}\n[]", "Event data is not a JSON object"},
        {"header without end", std::string(max_header_bytes + 1, ' '), "Event header too long"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EventReader reader;
        // feed() stays outside the try block: the refusal is expected from next(), and an
        // exception here would fail the test.
        reader.feed(test.bytes);
        try {
            reader.next();
            ADD_FAILURE() << "accepted";
        } catch (const WyomingProtocolError& error) {
            EXPECT_EQ(error.what(), test.message);
        }
    }
    // The bounds themselves are accepted: an event waits for its data rather than failing.
    EventReader reader;
    // Only the header is fed, with both lengths exactly at their maximum. A bound check using >=
    // instead of > would throw here, whereas an empty result shows that the reader is still
    // waiting.
    reader.feed(header_line({{"type", "x"}, {"data_length", max_data_bytes}, {"payload_length", max_payload_bytes}}));
    EXPECT_FALSE(reader.next().has_value());
}

} // namespace
} // namespace tts
