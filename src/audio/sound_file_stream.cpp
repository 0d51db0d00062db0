#include "audio/sound_file_stream.h"

#include "audio/audio_encoding_error.h"

#include <sndfile.h>

#include <algorithm>

namespace tts {

SoundFileStream::SoundFileStream(int format, int sample_rate, Delivery delivery) : delivery_(delivery)
{
    SF_INFO info{};
    info.samplerate = sample_rate;
    info.channels = 1;
    info.format = format;
    SF_VIRTUAL_IO io = MemoryOutputStream::virtual_io();
    file_.reset(sf_open_virtual(&io, SFM_WRITE, &info, &output_));
    if (!file_)
        fail_encoding(sf_strerror(nullptr));
}

std::string SoundFileStream::push(std::span<const std::int16_t> samples)
{
    for (std::size_t offset = 0; offset < samples.size(); offset += sndfile_frames_per_write) {
        const auto block = samples.subspan(offset, std::min(sndfile_frames_per_write, samples.size() - offset));
        const sf_count_t written = sf_write_short(file_.get(), block.data(), static_cast<sf_count_t>(block.size()));
        output_.rethrow_failure();
        if (written != static_cast<sf_count_t>(block.size()))
            fail_encoding(sf_strerror(file_.get()));
        written_ = true;
    }
    return delivery_ == Delivery::streamed ? output_.take_written() : std::string();
}

std::string SoundFileStream::finish()
{
    // A file is begun by its first samples; one without any gets its header now.
    if (!written_)
        sf_command(file_.get(), SFC_UPDATE_HEADER_NOW, nullptr, 0);
    // Closing writes what the encoder holds back and, for a whole answer, the totals.
    file_.reset();
    output_.rethrow_failure();
    return output_.take_written();
}

} // namespace tts
