#pragma once
// Answers as AAC (low complexity, one channel) in ADTS frames, encoded with FFmpeg's own AAC
// encoder (libavcodec) and framed by its ADTS muxer (libavformat).
//
// ADTS has no field for the encoder's delay: decoders give the 1024 samples of silence the
// encoder starts with before the speech, and pad the end to a whole frame of 1024. Whole
// and streamed answers are the same bytes; a stream hands out every frame complete after
// a push, the encoder keeping back the last 1024 to 2047 samples it has been given.

#include "audio/sample_encoder.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVIOContext;
struct AVFrame;
struct AVPacket;

namespace tts {

class AacEncoder : public SampleEncoder {
public:
    // Throws AudioEncodingError when the encoder or the muxer cannot start.
    explicit AacEncoder(int sample_rate);
    AacEncoder(const AacEncoder&) = delete;
    AacEncoder& operator=(const AacEncoder&) = delete;
    ~AacEncoder() override;

    std::string push(std::span<const std::int16_t> samples) override;
    std::string finish() override;

private:
    struct CodecDeleter {
        void operator()(AVCodecContext* codec) const;
    };
    struct IoDeleter {
        void operator()(AVIOContext* io) const;
    };
    struct MuxerDeleter {
        void operator()(AVFormatContext* muxer) const;
    };
    struct FrameDeleter {
        void operator()(AVFrame* frame) const;
    };
    struct PacketDeleter {
        void operator()(AVPacket* packet) const;
    };

    // Appends what the muxer writes to output_.
    static int write_output(void* encoder, std::uint8_t* bytes, int size);
    // Encodes `count` samples of pending_ from `first` as one frame.
    void encode_frame(std::size_t first, std::size_t count);
    // Hands `frame` to the encoder (null: the end) and muxes the packets it gives.
    void encode(const AVFrame* frame);
    // The bytes muxed since the last call.
    std::string take_output();

    std::unique_ptr<AVCodecContext, CodecDeleter> codec_;
    std::unique_ptr<AVIOContext, IoDeleter> io_;
    std::unique_ptr<AVFormatContext, MuxerDeleter> muxer_;
    std::unique_ptr<AVFrame, FrameDeleter> frame_;
    std::unique_ptr<AVPacket, PacketDeleter> packet_;
    // Samples (as fractions of full scale) short of a whole frame.
    std::vector<float> pending_;
    std::int64_t samples_encoded_ = 0;
    std::string output_;
};

} // namespace tts
