/*
 * Splits the server's answer into events as bytes arrive, and decodes the sound some of them
 * carry. The reader keeps the unfinished line and the unfinished event between calls, so the bytes
 * may be cut anywhere.
 */
#include "speechd_module/event_stream.h"

#include "platform/base64.h"

#include <optional>
#include <stdexcept>

namespace tts::speechd {

std::vector<ServerEvent> EventStreamReader::feed(std::string_view bytes)
{
    pending_.append(bytes);
    std::vector<ServerEvent> events;
    std::size_t start = 0;
    for (std::size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string_view line(pending_.data() + start, end - start);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.empty()) {
            if (!event_.name.empty() || !event_.data.empty())
                events.push_back(std::move(event_));
            // Needed after the move too, which leaves the strings in an unspecified state.
            event_ = {};
            continue;
        }
        const std::size_t colon = line.find(':');
        const std::string_view field = line.substr(0, colon);
        // A line without a colon is a field with an empty value; one that starts with a colon has
        // an empty field name and matches neither branch below.
        std::string_view value = colon == line.npos ? std::string_view() : line.substr(colon + 1);
        if (value.starts_with(' '))
            value.remove_prefix(1);
        if (field == "event") {
            event_.name = std::string(value);
        } else if (field == "data") {
            if (!event_.data.empty())
                event_.data += '\n';
            event_.data += value;
        }
    }
    // Keeps only the line whose line feed has not come yet.
    pending_.erase(0, start);
    if (pending_.size() + event_.data.size() > max_event_bytes)
        throw std::length_error("an event of the server's answer is too long");
    return events;
}

std::vector<std::int16_t> decode_audio(std::string_view base64)
{
    const std::optional<std::string> bytes = base64_decode(base64);
    if (!bytes)
        throw std::invalid_argument("audio data that is not base64");
    std::vector<std::int16_t> samples(bytes->size() / 2);
    // Without the unsigned casts a low byte of 0x80 or more would spread its sign over the high
    // byte. The bytes 0xfe, 0xff give -2.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>((*bytes)[2 * i]) |
                                               (static_cast<unsigned char>((*bytes)[2 * i + 1]) << 8));
    return samples;
}

} // namespace tts::speechd
