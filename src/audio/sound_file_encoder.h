#pragma once
// An in-memory mono sound of 16-bit samples with a sampling rate and text strings,
// converted to 16000 Hz and written as a RIFF WAVE (16-bit PCM) file into memory.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace tts {

class SoundFileEncoder {
public:
    int sample_rate = 0;

    // Resizes every channel to `frames` samples (new samples are 0).
    void set_frame_count(std::size_t frames);
    std::size_t frame_count() const;
    // Copies at most the channel's length of samples to its start; returns the count.
    std::size_t write_samples(std::size_t channel, std::span<const std::int16_t> samples);
    std::span<const std::int16_t> samples(std::size_t channel) const;
    // Takes `samples` as the whole content of the channel (and the frame count of a
    // mono sound) without copying them.
    void assign_samples(std::size_t channel, std::vector<std::int16_t> samples);

    // `type` is a libsndfile string type (SF_STR_TITLE, SF_STR_COMMENT, ...).
    void set_string(int type, std::string text);

    // Converts every channel to 16000 Hz; throws when the converter fails, leaving the
    // sound as it was.
    void convert_to_16k();

    // The complete WAVE file. Throws with a message on failure.
    std::string write_to_stream() const;

private:
    // Each channel's samples are resized, filled and converted under its own lock.
    struct Channel {
        mutable std::mutex lock;
        std::vector<std::int16_t> samples;
    };
    static constexpr std::size_t channel_count = 1;

    std::array<Channel, channel_count> channels_;
    std::size_t frame_count_ = 0;
    // Written in ascending order of the string type.
    std::map<int, std::string> strings_;
};

} // namespace tts
