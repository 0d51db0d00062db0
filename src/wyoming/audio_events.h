#pragma once
// The audio events of one answer: "audio-start", then the 16 kHz mono 16-bit PCM in
// "audio-chunk" events of chunk_samples samples (the last one shorter) with their
// timestamps in milliseconds from the start, then "audio-stop".

#include <cstddef>
#include <string>
#include <string_view>

namespace tts {

inline constexpr int wyoming_rate = 16000;
inline constexpr int wyoming_width = 2;
inline constexpr int wyoming_channels = 1;
inline constexpr std::size_t chunk_samples = 1024;

class AudioEvents {
public:
    // The bytes of "audio-start".
    std::string start();
    // The bytes of the "audio-chunk" events of `pcm` (little-endian samples).
    std::string chunks(std::string_view pcm);
    // The bytes of "audio-stop".
    std::string stop() const;

    bool started() const { return started_; }
    double seconds() const { return static_cast<double>(samples_) / wyoming_rate; }

private:
    std::size_t timestamp_ms() const { return samples_ * 1000 / wyoming_rate; }

    bool started_ = false;
    std::size_t samples_ = 0;
};

} // namespace tts
