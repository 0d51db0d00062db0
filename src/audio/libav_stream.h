#pragma once
// Answers in a format FFmpeg encodes (libavcodec) and frames (libavformat): AAC in ADTS
// frames, Opus in Ogg. The encoder takes the samples in frames of its own size, the last
// one shorter.
//
// A streamed answer hands out after each push every packet the encoder has given, in
// complete frames or pages (an Ogg page is closed at the end of each push); the encoder
// holds back its look-ahead and the samples short of a frame. A whole answer is the same
// packets with Ogg pages of up to a second. Both end with what the muxer writes at the end
// (Ogg's last page, with the granule position that trims the padding). The bytes are the
// same for the same samples: the muxer runs bit-exact (an Ogg serial number of 0).

#include "audio/sample_encoder.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVIOContext;
struct AVFrame;
struct AVPacket;

namespace tts {

struct LibavFormat {
    // libavcodec's name of the encoder and libavformat's of the muxer.
    std::string encoder;
    std::string muxer;
    std::int64_t bit_rate = 0;
    // The encoder's effort (libopus's complexity); -1 leaves the encoder's default.
    int compression_level = -1;
    // The encoder's own options, by name.
    std::vector<std::pair<std::string, std::string>> options;
};

class LibavStream : public SampleEncoder {
public:
    // Throws AudioEncodingError when the encoder or the muxer cannot start.
    LibavStream(const LibavFormat& format, int sample_rate, Delivery delivery);
    LibavStream(const LibavStream&) = delete;
    LibavStream& operator=(const LibavStream&) = delete;
    ~LibavStream() override;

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
    static int write_output(void* stream, std::uint8_t* bytes, int size);
    void open_encoder(const LibavFormat& format, int sample_rate);
    void open_muxer(const LibavFormat& format);
    // Encodes `count` samples of pending_ from `first` as one frame.
    void encode_frame(std::size_t first, std::size_t count);
    // Hands `frame` to the encoder (null: the end) and muxes the packets it gives.
    void encode(const AVFrame* frame);
    // The bytes muxed since the last call.
    std::string take_output();

    Delivery delivery_;
    std::unique_ptr<AVCodecContext, CodecDeleter> codec_;
    std::unique_ptr<AVIOContext, IoDeleter> io_;
    std::unique_ptr<AVFormatContext, MuxerDeleter> muxer_;
    std::unique_ptr<AVFrame, FrameDeleter> frame_;
    std::unique_ptr<AVPacket, PacketDeleter> packet_;
    // Samples short of a whole frame.
    std::vector<std::int16_t> pending_;
    std::int64_t samples_encoded_ = 0;
    std::string output_;
};

} // namespace tts
