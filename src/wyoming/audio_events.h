#pragma once
// The audio events of one answer: "audio-start", then the mono 16-bit PCM (16 kHz unless
// the client asked for another rate) in "audio-chunk" events of chunk_samples samples (the
// last one shorter) with their timestamps in milliseconds from the start, then "audio-stop".

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace tts {

inline constexpr int wyoming_default_rate = 16000;
inline constexpr int wyoming_width = 2;
inline constexpr int wyoming_channels = 1;
inline constexpr std::size_t chunk_samples = 1024;

class AudioEvents {
public:
    explicit AudioEvents(int rate) : rate_(rate) {}

    // The bytes of "audio-start".
    std::string start();
    // The bytes of the "audio-chunk" events of `pcm` (little-endian samples).
    std::string chunks(std::string_view pcm);
    // The bytes of "audio-stop".
    std::string stop() const;

    bool started() const { return started_; }
    double seconds() const { return static_cast<double>(samples_) / rate_; }
    int rate() const { return rate_; }

private:
    std::size_t timestamp_ms() const { return samples_ * 1000 / static_cast<std::size_t>(rate_); }
    nlohmann::json format_data() const;

    const int rate_;
    bool started_ = false;
    std::size_t samples_ = 0;
};

} // namespace tts
