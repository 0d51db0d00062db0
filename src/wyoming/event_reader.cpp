/*
 * Parses a byte stream in two stages: next() first turns a header line into `pending`, then waits
 * until the data block and payload it announced are in `buffer`. A call that finds too few bytes
 * returns nothing but keeps its progress, so after another feed() the work goes on from there.
 */
#include "wyoming/event_reader.h"

namespace tts {
namespace {

using nlohmann::json;

// A length field: absent is 0; anything but a whole number from 0 to `limit` is refused.
std::size_t read_length(const json& header, const char* name, std::size_t limit)
{
    const auto found = header.find(name);
    if (found == header.end() || found->is_null())
        return 0;
    // The parser stores 12 as unsigned, -1 as signed and 12.0 as a float, so the last two are
    // refused here.
    if (!found->is_number_unsigned() && !(found->is_number_integer() && found->get<std::int64_t>() >= 0))
        throw WyomingProtocolError(std::string("Invalid ") + name);
    const auto value = found->get<std::uint64_t>();
    if (value > limit)
        throw WyomingProtocolError(std::string(name) + " too large");
    return static_cast<std::size_t>(value);
}

json parse_object(std::string_view text, const char* what)
{
    // With exceptions off, bad JSON comes back as a discarded value, so callers see only
    // WyomingProtocolError.
    json value = json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object())
        throw WyomingProtocolError(std::string(what) + " is not a JSON object");
    return value;
}

} // namespace

void EventReader::feed(std::string_view bytes) { buffer.append(bytes); }

std::optional<WyomingEvent> EventReader::next()
{
    if (!pending) {
        const std::size_t end = buffer.find('\n', scanned);
        if (end == std::string::npos) {
            if (buffer.size() > max_header_bytes)
                throw WyomingProtocolError("Event header too long");
            // These bytes hold no line feed; the next search starts at the new ones rather than
            // going over a long header again.
            scanned = buffer.size();
            return std::nullopt;
        }
        // The line feed may arrive in the same feed as the excess, so the bound is checked here
        // too.
        if (end > max_header_bytes)
            throw WyomingProtocolError("Event header too long");
        const json header = parse_object(std::string_view(buffer).substr(0, end), "Event header");
        const auto type = header.find("type");
        if (type == header.end() || !type->is_string() || type->get_ref<const std::string&>().empty())
            throw WyomingProtocolError("Event header without a type");
        Pending next;
        next.event.type = type->get<std::string>();
        if (const auto data = header.find("data"); data != header.end() && !data->is_null()) {
            if (!data->is_object())
                throw WyomingProtocolError("Event data is not a JSON object");
            next.event.data = *data;
        }
        next.data_length = read_length(header, "data_length", max_data_bytes);
        next.payload_length = read_length(header, "payload_length", max_payload_bytes);
        pending = std::move(next);
        // From here offset 0 is the first byte of the data block, and both lengths count from it.
        buffer.erase(0, end + 1);
        scanned = 0;
    }
    // Both lengths were bounded when the header was read, so the sum cannot overflow.
    if (buffer.size() < pending->data_length + pending->payload_length)
        return std::nullopt;
    WyomingEvent event = std::move(pending->event);
    if (pending->data_length > 0) {
        // The separate block is merged over the header's data, member by member.
        const json extra = parse_object(std::string_view(buffer).substr(0, pending->data_length), "Event data");
        for (const auto& [key, value] : extra.items())
            event.data[key] = value;
    }
    event.payload = buffer.substr(pending->data_length, pending->payload_length);
    buffer.erase(0, pending->data_length + pending->payload_length);
    pending.reset();
    return event;
}

} // namespace tts
