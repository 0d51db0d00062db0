#pragma once
// Answers as MP3 (MPEG layer III, one channel, constant bit rate), encoded with LAME.
//
// A whole answer begins with LAME's information frame: the encoder's delay and padding,
// which decoders use to drop the silence the encoding adds, so the file decodes to exactly
// the answer's length. A stream cannot fill that frame in once it is sent, so a streamed
// answer has none: the very same audio frames, which decoders play with the encoder's
// delay (about 1100 samples) before the speech and its padding after.

#include "audio/sample_encoder.h"

#include <lame/lame.h>

#include <memory>
#include <string>

namespace tts {

class Mp3Encoder : public SampleEncoder {
public:
    // Throws AudioEncodingError for a rate LAME cannot encode.
    Mp3Encoder(int sample_rate, Delivery delivery);

    std::string push(std::span<const std::int16_t> samples) override;
    std::string finish() override;

private:
    struct LameCloser {
        void operator()(lame_global_flags* flags) const { lame_close(flags); }
    };

    std::unique_ptr<lame_global_flags, LameCloser> lame_;
    Delivery delivery_;
    // A whole answer's bytes, whose first frame is filled in at the end.
    std::string whole_;
};

} // namespace tts
