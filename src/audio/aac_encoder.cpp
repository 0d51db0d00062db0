/*
 * Turns 16-bit samples into ADTS frames as they arrive. push scales them to floats in pending_ and
 * cuts whole frames from it; encode_frame copies each into the one reused AVFrame, and encode
 * passes it through the codec to the muxer. The muxer writes through a custom I/O context whose
 * callback appends to output_, which take_output flushes and hands to the caller. finish encodes
 * the remainder, drains the codec and writes the trailer, so it has to be the last call.
 */
#include "audio/aac_encoder.h"

#include "audio/audio_encoding_error.h"
#include "audio/bit_rates.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <mutex>
#include <new>
#include <string>
#include <utility>

namespace tts {

namespace {

// FFmpeg's own encoder (not a wrapper of another library) and the ADTS muxer.
constexpr const char* encoder_name = "aac";
constexpr const char* muxer_name = "adts";
// The most bits an AAC frame of one channel may hold, and the samples of a frame.
constexpr int max_frame_bits = 6144;
constexpr int frame_samples = 1024;
constexpr int io_buffer_size = 4096;
// Maps -32768 to exactly -1.0, and 32767 to just below 1.0.
constexpr float int16_full_scale = 32768.0f;

[[noreturn]] void fail(const std::string& what)
{
    throw AudioEncodingError("AAC encoding failed: " + what);
}

void check(int code, const char* what)
{
    if (code >= 0)
        return;
    char reason[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, reason, sizeof reason);
    fail(std::string(what) + ": " + reason);
}

// 64 kb/s, or what a frame holds at low rates (48 kb/s at 8 kHz).
int bit_rate(int sample_rate)
{
    // At 8000 Hz the frame limit gives 6144 * 8000 / 1024 = 48000 bits per second; at 16000 Hz it
    // gives 96000 and no longer binds.
    return std::min(aac_bits_per_second, max_frame_bits * sample_rate / frame_samples);
}

// FFmpeg logs to standard error; its AAC encoder reports its average quantiser there at
// information level whenever it closes. The server keeps errors only, and reports what
// fails through exceptions.
void keep_library_errors_only()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

} // namespace

void AacEncoder::CodecDeleter::operator()(AVCodecContext* codec) const
{
    avcodec_free_context(&codec);
}

void AacEncoder::IoDeleter::operator()(AVIOContext* io) const
{
    // avio_context_free leaves the buffer alone, so it goes first, read from the context because
    // libavformat may have replaced the one allocated at the start.
    av_freep(&io->buffer);
    avio_context_free(&io);
}

void AacEncoder::MuxerDeleter::operator()(AVFormatContext* muxer) const
{
    avformat_free_context(muxer);
}

void AacEncoder::FrameDeleter::operator()(AVFrame* frame) const
{
    av_frame_free(&frame);
}

void AacEncoder::PacketDeleter::operator()(AVPacket* packet) const
{
    av_packet_free(&packet);
}

AacEncoder::AacEncoder(int sample_rate) : frame_(av_frame_alloc()), packet_(av_packet_alloc())
{
    keep_library_errors_only();
    if (!frame_ || !packet_)
        throw std::bad_alloc();
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder_name);
    if (!codec)
        fail("libavcodec has no AAC encoder");
    codec_.reset(avcodec_alloc_context3(codec));
    if (!codec_)
        throw std::bad_alloc();
    codec_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec_->sample_rate = sample_rate;
    av_channel_layout_default(&codec_->ch_layout, 1);
    codec_->bit_rate = bit_rate(sample_rate);
    codec_->time_base = AVRational{1, sample_rate};
    check(avcodec_open2(codec_.get(), codec, nullptr), "opening the encoder");

    AVFormatContext* muxer = nullptr;
    check(avformat_alloc_output_context2(&muxer, nullptr, muxer_name, nullptr), "opening the ADTS muxer");
    muxer_.reset(muxer);
    AVStream* stream = avformat_new_stream(muxer, nullptr);
    if (!stream)
        throw std::bad_alloc();
    check(avcodec_parameters_from_context(stream->codecpar, codec_.get()), "describing the stream");
    stream->time_base = codec_->time_base;
    auto* buffer = static_cast<unsigned char*>(av_malloc(io_buffer_size));
    if (!buffer)
        throw std::bad_alloc();
    // The callback gets this object's address, so the object must stay where it is. Until the
    // context exists the buffer has no other owner, hence the explicit free on failure.
    io_.reset(avio_alloc_context(buffer, io_buffer_size, 1, this, nullptr, &AacEncoder::write_output, nullptr));
    if (!io_) {
        av_free(buffer);
        throw std::bad_alloc();
    }
    muxer->pb = io_.get();
    check(avformat_write_header(muxer, nullptr), "starting the ADTS stream");

    frame_->format = AV_SAMPLE_FMT_FLTP;
    frame_->sample_rate = sample_rate;
    // The codec sets its frame size when opened; the buffer allocated below is sized from it.
    frame_->nb_samples = codec_->frame_size;
    check(av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout), "describing a frame");
    check(av_frame_get_buffer(frame_.get(), 0), "allocating a frame");
}

AacEncoder::~AacEncoder() = default;

int AacEncoder::write_output(void* encoder, std::uint8_t* bytes, int size)
{
    static_cast<AacEncoder*>(encoder)->output_.append(reinterpret_cast<const char*>(bytes),
                                                       static_cast<std::size_t>(size));
    return size;
}

std::string AacEncoder::take_output()
{
    // Muxed bytes may still sit in the I/O buffer; without the flush they would be missing from
    // what this call returns.
    avio_flush(io_.get());
    check(io_->error, "writing");
    return std::exchange(output_, {});
}

void AacEncoder::encode(const AVFrame* frame)
{
    check(avcodec_send_frame(codec_.get(), frame), "encoding");
    // Reads until the codec wants more input (EAGAIN) or has ended (EOF), as one frame may yield
    // no packet and draining may yield several.
    for (;;) {
        const int received = avcodec_receive_packet(codec_.get(), packet_.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return;
        check(received, "encoding");
        // Writing the header may have changed the stream's time base.
        av_packet_rescale_ts(packet_.get(), codec_->time_base, muxer_->streams[0]->time_base);
        packet_->stream_index = 0;
        const int written = av_write_frame(muxer_.get(), packet_.get());
        // Released before the check, so a failed write does not leave the packet's data held.
        av_packet_unref(packet_.get());
        check(written, "writing a frame");
    }
}

void AacEncoder::encode_frame(std::size_t first, std::size_t count)
{
    // The encoder may still hold the previous frame's buffer: this gives a fresh one then.
    check(av_frame_make_writable(frame_.get()), "allocating a frame");
    frame_->nb_samples = static_cast<int>(count);
    // With a time base of one sample, the timestamp is the count of samples before this frame: 0,
    // 1024, 2048.
    frame_->pts = samples_encoded_;
    std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(first), count,
                reinterpret_cast<float*>(frame_->data[0]));
    samples_encoded_ += static_cast<std::int64_t>(count);
    encode(frame_.get());
}

std::string AacEncoder::push(std::span<const std::int16_t> samples)
{
    std::transform(samples.begin(), samples.end(), std::back_inserter(pending_),
                   [](std::int16_t sample) { return static_cast<float>(sample) / int16_full_scale; });
    const auto frame_size = static_cast<std::size_t>(codec_->frame_size);
    std::size_t first = 0;
    // With 2500 samples pending and frames of 1024, frames start at 0 and 1024, and 452 samples
    // stay for the next push.
    for (; pending_.size() - first >= frame_size; first += frame_size)
        encode_frame(first, frame_size);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(first));
    return take_output();
}

std::string AacEncoder::finish()
{
    // The last frame may be short; the encoder pads it.
    if (!pending_.empty())
        encode_frame(0, pending_.size());
    pending_.clear();
    // The null frame makes the codec give up what it holds back; those packets must be muxed
    // before the trailer.
    encode(nullptr);
    check(av_write_trailer(muxer_.get()), "ending the ADTS stream");
    return take_output();
}

} // namespace tts
