#pragma once
// Answers in a format libsndfile writes (FLAC), written into memory.
//
// A streamed answer hands out after each push what the library has written so far: the
// header and whole FLAC frames (4096 samples each). When the library closes the file it
// goes back to fill in the totals at its start (FLAC's sample count, MD5 signature and
// frame sizes); a stream has sent those bytes already, so it keeps what they said at the
// start: 0, which FLAC reads as "unknown". Everything after them is the same as in the
// whole answer.

#include "audio/memory_output_stream.h"
#include "audio/sample_encoder.h"
#include "audio/sndfile_handle.h"

#include <string>

namespace tts {

class SoundFileStream : public SampleEncoder {
public:
    // `format` is libsndfile's format code (container and encoding) of a mono file at
    // `sample_rate`. Throws AudioEncodingError with the library's reason when it refuses.
    SoundFileStream(int format, int sample_rate, Delivery delivery);
    SoundFileStream(const SoundFileStream&) = delete;
    SoundFileStream& operator=(const SoundFileStream&) = delete;

    std::string push(std::span<const std::int16_t> samples) override;
    std::string finish() override;

private:
    Delivery delivery_;
    MemoryOutputStream output_;
    SndfileHandle file_;
    bool written_ = false;
};

} // namespace tts
