// Bytes as a Wyoming client may send them, through the event reader: fed whole and fed in
// two pieces cut where the first byte says, the reader gives the same events, or refuses
// at the same point with a WyomingProtocolError; every event it gives is within the
// bounds and reads back the same after the server's own encoding.

#include "fuzz_check.h"
#include "wyoming/event_reader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tts {
namespace {

using fuzz::require;

struct Outcome {
    std::vector<WyomingEvent> events;
    bool refused = false;
};

void take_events(EventReader& reader, Outcome& outcome)
{
    while (!outcome.refused) {
        std::optional<WyomingEvent> event;
        try {
            event = reader.next();
        } catch (const WyomingProtocolError& error) {
            require(*error.what() != '\0', "refusal without a message");
            outcome.refused = true;
            return;
        }
        if (!event)
            return;
        outcome.events.push_back(std::move(*event));
    }
}

Outcome read_pieces(std::string_view input, std::size_t cut)
{
    Outcome outcome;
    EventReader reader;
    for (const std::string_view piece : {input.substr(0, cut), input.substr(cut)}) {
        if (outcome.refused)
            break;
        reader.feed(piece);
        take_events(reader, outcome);
    }
    return outcome;
}

void check_event(const WyomingEvent& event)
{
    require(!event.type.empty(), "event without a type");
    require(event.data.is_object(), "data that is not an object");
    require(event.payload.size() <= max_payload_bytes, "payload over its bound");
    EventReader again;
    again.feed(encode_event(event.type, event.data, event.payload));
    const std::optional<WyomingEvent> read = again.next();
    require(read.has_value(), "an encoded event does not read back");
    require(read->type == event.type && read->data.dump() == event.data.dump() && read->payload == event.payload,
            "an encoded event reads back different", event.type);
}

} // namespace
} // namespace tts

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const tts::Outcome whole = tts::read_pieces(input, input.size());
    const tts::Outcome split = tts::read_pieces(input, std::min<std::size_t>(data[0], input.size()));
    tts::fuzz::require(whole.refused == split.refused && whole.events.size() == split.events.size(),
                       "the cut changed the events");
    for (std::size_t k = 0; k < whole.events.size(); ++k) {
        tts::fuzz::require(whole.events[k].type == split.events[k].type &&
                               whole.events[k].data.dump() == split.events[k].data.dump() &&
                               whole.events[k].payload == split.events[k].payload,
                           "the cut changed an event");
        tts::check_event(whole.events[k]);
    }
    return 0;
}
