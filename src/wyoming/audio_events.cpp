/*
 * Turns PCM into encoded events, with samples_ as the one clock behind them: chunks() advances it,
 * the other methods only read it, so timestamps run on across several chunks() calls.
 */
#include "wyoming/audio_events.h"

#include "wyoming/wyoming_event.h"

namespace tts {

nlohmann::json AudioEvents::format_data() const
{
    return {{"rate", rate_}, {"width", wyoming_width}, {"channels", wyoming_channels}};
}

std::string AudioEvents::start()
{
    started_ = true;
    nlohmann::json data = format_data();
    data["timestamp"] = timestamp_ms();
    return encode_event("audio-start", data);
}

std::string AudioEvents::chunks(std::string_view pcm)
{
    constexpr std::size_t chunk_bytes = chunk_samples * wyoming_width;
    std::string bytes;
    for (std::size_t at = 0; at < pcm.size(); at += chunk_bytes) {
        const std::string_view chunk = pcm.substr(at, chunk_bytes);
        nlohmann::json data = format_data();
        data["timestamp"] = timestamp_ms();
        bytes += encode_event("audio-chunk", data, chunk);
        // Counted after encoding, so a chunk carries the time it begins: at 16000 Hz the first
        // says 0, the second 1024 * 1000 / 16000 = 64.
        samples_ += chunk.size() / wyoming_width;
    }
    return bytes;
}

std::string AudioEvents::stop() const { return encode_event("audio-stop", {{"timestamp", timestamp_ms()}}); }

} // namespace tts
