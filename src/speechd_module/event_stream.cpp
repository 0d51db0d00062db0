#include "speechd_module/event_stream.h"

#include <stdexcept>

namespace tts::speechd {
namespace {

int base64_value(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

} // namespace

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
            event_ = {};
            continue;
        }
        const std::size_t colon = line.find(':');
        const std::string_view field = line.substr(0, colon);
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
    pending_.erase(0, start);
    if (pending_.size() + event_.data.size() > max_event_bytes)
        throw std::length_error("an event of the server's answer is too long");
    return events;
}

std::vector<std::int16_t> decode_audio(std::string_view base64)
{
    std::string bytes;
    bytes.reserve(base64.size() / 4 * 3);
    unsigned accumulator = 0;
    int bits = 0;
    for (const char c : base64) {
        if (c == '=')
            break;
        const int value = base64_value(c);
        if (value < 0)
            throw std::invalid_argument("audio data that is not base64");
        accumulator = (accumulator << 6) | static_cast<unsigned>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((accumulator >> bits) & 0xff);
        }
    }
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                               (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return samples;
}

} // namespace tts::speechd
