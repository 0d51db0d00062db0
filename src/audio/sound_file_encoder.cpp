/*
 * Holds one channel of 16-bit samples and turns it into a WAVE file in memory through libsndfile.
 * The caller sets the rate and the samples, may convert them to 16000 Hz, and then asks for the
 * bytes. The locks cover the sample vectors, not the rate, the frame count or the strings. Writing
 * goes through a memory stream that has to outlive the library's handle, and the chunk sizes are
 * corrected last, on the finished bytes.
 */
#include "audio/sound_file_encoder.h"

#include "audio/memory_output_stream.h"
#include "audio/resample.h"
#include "audio/sndfile_handle.h"
#include "audio/wave_chunk_sizes.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace tts {

namespace {

constexpr int target_sample_rate = 16000;
constexpr int file_format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr std::size_t log_buffer_size = 1024;
constexpr std::size_t message_buffer_size = 16384;

// With a null handle libsndfile reports on the last failed open, which left no handle to ask.
[[noreturn]] void throw_open_failure()
{
    std::string log(log_buffer_size, '\0');
    sf_command(nullptr, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    log.back() = '\0';
    std::string message(message_buffer_size, '\0');
    std::snprintf(message.data(), message.size(), "%s: (Low level API details: message='%s', log='%s')",
        "Can't save file", sf_strerror(nullptr), log.c_str());
    // snprintf ends its text with a zero byte even when it cuts it short, so the search succeeds
    // and the exception carries no padding.
    message.resize(message.find('\0'));
    throw std::invalid_argument(message);
}

} // namespace

void SoundFileEncoder::set_frame_count(std::size_t frames)
{
    if (frames == frame_count_)
        return;
    for (auto& channel : channels_) {
        const std::scoped_lock guard(channel.lock);
        channel.samples.resize(frames);
    }
    frame_count_ = frames;
}

std::size_t SoundFileEncoder::frame_count() const
{
    return frame_count_;
}

std::size_t SoundFileEncoder::write_samples(std::size_t channel, std::span<const std::int16_t> samples)
{
    auto& target = channels_.at(channel);
    const std::scoped_lock guard(target.lock);
    // A longer input loses its tail, and a shorter one leaves the channel's old samples after it.
    const std::size_t count = std::min(samples.size(), target.samples.size());
    std::copy_n(samples.begin(), count, target.samples.begin());
    return count;
}

void SoundFileEncoder::assign_samples(std::size_t channel, std::vector<std::int16_t> samples)
{
    Channel& target = channels_.at(channel);
    const std::lock_guard lock(target.lock);
    // Read before the move below, after which the parameter's size can no longer be relied on.
    frame_count_ = samples.size();
    target.samples = std::move(samples);
}

// The span views the channel's own vector, so resizing, assigning or converting the channel can
// leave it dangling.
std::span<const std::int16_t> SoundFileEncoder::samples(std::size_t channel) const
{
    return channels_.at(channel).samples;
}

void SoundFileEncoder::set_string(int type, std::string text)
{
    strings_[type] = std::move(text);
}

void SoundFileEncoder::convert_to_16k()
{
    // An empty sound returns here too and keeps the rate it had.
    if (frame_count_ == 0 || sample_rate == target_sample_rate)
        return;

    // Every channel is converted before any is replaced, so a failure leaves the samples,
    // the rate and the frame count as they were and the file never claims a wrong rate.
    std::array<std::vector<std::int16_t>, channel_count> converted;
    for (std::size_t i = 0; i < channel_count; ++i) {
        const std::scoped_lock guard(channels_[i].lock);
        converted[i] = resample(channels_[i].samples, sample_rate, target_sample_rate);
    }
    for (std::size_t i = 0; i < channel_count; ++i) {
        const std::scoped_lock guard(channels_[i].lock);
        channels_[i].samples = std::move(converted[i]);
    }
    sample_rate = target_sample_rate;
    // The length follows the converter's rounding: 1000 samples at 22050 Hz become 726.
    frame_count_ = channels_.front().samples.size();
}

std::string SoundFileEncoder::write_to_stream() const
{
    SF_INFO info{};
    info.frames = static_cast<sf_count_t>(frame_count_);
    info.samplerate = sample_rate;
    info.channels = static_cast<int>(channel_count);
    info.format = file_format;
    if (!sf_format_check(&info))
        throw std::invalid_argument("Error at check format file");

    // Declared outside the block because closing the handle still writes into it.
    MemoryOutputStream stream;
    // Closing the file at the end of this block rewrites its header with the final sizes.
    {
        SF_VIRTUAL_IO io = MemoryOutputStream::virtual_io();
        const SndfileHandle file(sf_open_virtual(&io, SFM_WRITE, &info, &stream));
        if (!file)
            throw_open_failure();

        for (const auto& [type, text] : strings_) {
            if (!text.empty())
                sf_set_string(file.get(), type, text.c_str());
        }

        const Channel& channel = channels_.front();
        const std::scoped_lock guard(channel.lock);
        const std::span<const std::int16_t> samples = channel.samples;
        // The last block takes what remains: 20000 samples go out as 8192, 8192 and 3616.
        for (std::size_t offset = 0; offset < samples.size(); offset += sndfile_frames_per_write) {
            const auto block = samples.subspan(offset, std::min(sndfile_frames_per_write, samples.size() - offset));
            sf_write_short(file.get(), block.data(), static_cast<sf_count_t>(block.size()));
        }
    }
    // Asked only after the close, because the close writes as well.
    stream.rethrow_failure();

    std::string bytes = stream.take_bytes();
    correct_wave_chunk_sizes(bytes);
    return bytes;
}

} // namespace tts
