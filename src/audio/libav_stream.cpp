/*
 * Turns 16-bit mono samples into a framed, compressed byte stream with FFmpeg. The constructor
 * opens the encoder first, because the muxer copies its stream description from it. Samples then
 * gather in pending_ until they fill an encoder frame, go through encode_frame() and encode() as
 * packets to the muxer, and come back through the write_output() callback into output_, which
 * take_output() empties. finish() drains the encoder before it writes the trailer, so it is the
 * last call on a stream.
 */
#include "audio/libav_stream.h"

#include "audio/audio_encoding_error.h"
#include "audio/sample_clipping.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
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

constexpr int io_buffer_size = 4096;


// FFmpeg returns negative codes for errors; zero and positive results pass. `what` names the step
// that failed and opens the message.
void check(int code, const std::string& what)
{
    if (code >= 0)
        return;
    char reason[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, reason, sizeof reason);
    fail_encoding(what + ": " + reason);
}

// FFmpeg logs to standard error; its AAC encoder reports its average quantiser there at
// information level whenever it closes. The server keeps errors only, and reports what
// fails through exceptions.
void keep_library_errors_only()
{
    // The log level is global to the process, so it is set once however many streams start, also
    // from several threads.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

// The encoder's sample format: 16-bit as the samples come when it takes them, else float
// (one channel: planar and interleaved floats are laid out alike).
AVSampleFormat sample_format(const AVCodec& codec)
{
    // Two passes, so that 16-bit wins wherever it stands in the list: an encoder listing float,
    // then 16-bit, gets 16-bit. The list ends with AV_SAMPLE_FMT_NONE; an encoder without a list
    // falls through to the failure below.
    for (const AVSampleFormat* format = codec.sample_fmts; format && *format != AV_SAMPLE_FMT_NONE; ++format)
        if (*format == AV_SAMPLE_FMT_S16)
            return AV_SAMPLE_FMT_S16;
    for (const AVSampleFormat* format = codec.sample_fmts; format && *format != AV_SAMPLE_FMT_NONE; ++format)
        if (*format == AV_SAMPLE_FMT_FLTP || *format == AV_SAMPLE_FMT_FLT)
            return *format;
    fail_encoding(std::string(codec.name) + " takes neither 16-bit nor float samples");
}

struct DictionaryDeleter {
    void operator()(AVDictionary* dictionary) const { av_dict_free(&dictionary); }
};

} // namespace

void LibavStream::CodecDeleter::operator()(AVCodecContext* codec) const
{
    avcodec_free_context(&codec);
}

// avio_context_free leaves the buffer alone, so it is freed first. It is reached through the
// context because libavformat may have replaced the one allocated in open_muxer().
void LibavStream::IoDeleter::operator()(AVIOContext* io) const
{
    av_freep(&io->buffer);
    avio_context_free(&io);
}

void LibavStream::MuxerDeleter::operator()(AVFormatContext* muxer) const
{
    avformat_free_context(muxer);
}

void LibavStream::FrameDeleter::operator()(AVFrame* frame) const
{
    av_frame_free(&frame);
}

void LibavStream::PacketDeleter::operator()(AVPacket* packet) const
{
    av_packet_free(&packet);
}

LibavStream::LibavStream(const LibavFormat& format, int sample_rate, Delivery delivery)
    : delivery_(delivery), frame_(av_frame_alloc()), packet_(av_packet_alloc())
{
    keep_library_errors_only();
    if (!frame_ || !packet_)
        throw std::bad_alloc();
    open_encoder(format, sample_rate);
    open_muxer(format);

    // The format, layout and sample count must be set before av_frame_get_buffer, which sizes the
    // buffer from them. frame_size is known only once the encoder is open.
    frame_->format = codec_->sample_fmt;
    frame_->sample_rate = sample_rate;
    frame_->nb_samples = codec_->frame_size;
    check(av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout), "describing a frame");
    check(av_frame_get_buffer(frame_.get(), 0), "allocating a frame");
}

void LibavStream::open_encoder(const LibavFormat& format, int sample_rate)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(format.encoder.c_str());
    if (!codec)
        fail_encoding("libavcodec has no encoder " + format.encoder);
    codec_.reset(avcodec_alloc_context3(codec));
    if (!codec_)
        throw std::bad_alloc();
    codec_->sample_fmt = sample_format(*codec);
    codec_->sample_rate = sample_rate;
    av_channel_layout_default(&codec_->ch_layout, 1);
    codec_->bit_rate = format.bit_rate;
    codec_->compression_level = format.compression_level;
    // One tick is one sample, so a frame's timestamp is simply the count of samples before it.
    codec_->time_base = AVRational{1, sample_rate};
    AVDictionary* options = nullptr;
    for (const auto& [name, value] : format.options)
        check(av_dict_set(&options, name.c_str(), value.c_str(), 0), "setting " + name);
    const int opened = avcodec_open2(codec_.get(), codec, &options);
    // What the encoder did not take is left in the dictionary.
    const std::unique_ptr<AVDictionary, DictionaryDeleter> refused(options);
    check(opened, "opening " + format.encoder + " at " + std::to_string(sample_rate) + " Hz");
    // An empty key with AV_DICT_IGNORE_SUFFIX matches the first entry left, which is the option
    // the message names.
    if (refused)
        fail_encoding(format.encoder + " has no option " + av_dict_get(refused.get(), "", nullptr, AV_DICT_IGNORE_SUFFIX)->key);
}

void LibavStream::open_muxer(const LibavFormat& format)
{
    AVFormatContext* muxer = nullptr;
    check(avformat_alloc_output_context2(&muxer, nullptr, format.muxer.c_str(), nullptr),
          "opening the " + format.muxer + " muxer");
    // Owned at once, so that a failure in a later step frees the muxer.
    muxer_.reset(muxer);
    muxer->flags |= AVFMT_FLAG_BITEXACT;
    AVStream* stream = avformat_new_stream(muxer, nullptr);
    if (!stream)
        throw std::bad_alloc();
    check(avcodec_parameters_from_context(stream->codecpar, codec_.get()), "describing the stream");
    // Only a suggestion: avformat_write_header may choose another time base, which is why encode()
    // rescales each packet.
    stream->time_base = codec_->time_base;
    // libavformat may free or replace this buffer, so it has to come from av_malloc.
    auto* buffer = static_cast<unsigned char*>(av_malloc(io_buffer_size));
    if (!buffer)
        throw std::bad_alloc();
    // Opened for writing (1), with no read or seek callback: the output can only be appended to.
    // The callback gets `this`, so the object must stay at one address, and copying is deleted.
    io_.reset(avio_alloc_context(buffer, io_buffer_size, 1, this, nullptr, &LibavStream::write_output, nullptr));
    // No context took the buffer over, so it is freed by hand here.
    if (!io_) {
        av_free(buffer);
        throw std::bad_alloc();
    }
    muxer->pb = io_.get();
    check(avformat_write_header(muxer, nullptr), "starting the " + format.muxer + " stream");
}

// Members are destroyed in reverse order of declaration, so the muxer goes before the I/O context
// its pb points to.
LibavStream::~LibavStream() = default;

int LibavStream::write_output(void* stream, std::uint8_t* bytes, int size)
{
    static_cast<LibavStream*>(stream)->output_.append(reinterpret_cast<const char*>(bytes),
                                                       static_cast<std::size_t>(size));
    return size;
}

std::string LibavStream::take_output()
{
    // Pushes what libavformat still buffers through write_output(), without which up to
    // io_buffer_size bytes would be missing. Writes into the context return no status, so a
    // failure shows in its error field.
    avio_flush(io_.get());
    check(io_->error, "writing");
    return std::exchange(output_, {});
}

void LibavStream::encode(const AVFrame* frame)
{
    check(avcodec_send_frame(codec_.get(), frame), "encoding");
    // Drains the encoder after every frame, so it has room for the next one. EAGAIN means it wants
    // more samples, AVERROR_EOF that it has given everything after the null frame.
    for (;;) {
        const int received = avcodec_receive_packet(codec_.get(), packet_.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return;
        check(received, "encoding");
        // From ticks of one sample to the muxer's own: at 24000 Hz with a stream time base of
        // 1/48000, timestamp 480 becomes 960.
        av_packet_rescale_ts(packet_.get(), codec_->time_base, muxer_->streams[0]->time_base);
        packet_->stream_index = 0;
        const int written = av_write_frame(muxer_.get(), packet_.get());
        // av_write_frame leaves the packet with the caller. It is released before the check, so a
        // failed write does not keep its data.
        av_packet_unref(packet_.get());
        check(written, "writing a packet");
    }
}

void LibavStream::encode_frame(std::size_t first, std::size_t count)
{
    // The encoder may still hold the previous frame's buffer: this gives a fresh one then.
    check(av_frame_make_writable(frame_.get()), "allocating a frame");
    // Shortened only after the frame is writable, since a fresh buffer is sized by the old count.
    // Only the last frame is shorter than frame_size.
    frame_->nb_samples = static_cast<int>(count);
    frame_->pts = samples_encoded_;
    const auto samples = pending_.begin() + static_cast<std::ptrdiff_t>(first);
    if (codec_->sample_fmt == AV_SAMPLE_FMT_S16)
        std::copy_n(samples, count, reinterpret_cast<std::int16_t*>(frame_->data[0]));
    else
        std::transform(samples, samples + static_cast<std::ptrdiff_t>(count), reinterpret_cast<float*>(frame_->data[0]),
                       [](std::int16_t sample) { return static_cast<float>(sample) / int16_full_scale; });
    samples_encoded_ += static_cast<std::int64_t>(count);
    encode(frame_.get());
}

std::string LibavStream::push(std::span<const std::int16_t> samples)
{
    pending_.insert(pending_.end(), samples.begin(), samples.end());
    const auto frame_size = static_cast<std::size_t>(codec_->frame_size);
    std::size_t first = 0;
    for (; pending_.size() - first >= frame_size; first += frame_size)
        encode_frame(first, frame_size);
    // Erased once after the loop, because `first` indexes pending_ as it stood. With frames of
    // 960, 2000 samples make two frames and the last 80 stay for the next push.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(first));
    // A whole answer keeps gathering in output_ until finish() takes it.
    if (delivery_ == Delivery::whole)
        return {};
    // Closes the pages of a muxer that gathers packets into pages (Ogg).
    if (muxer_->oformat->flags & AVFMT_ALLOW_FLUSH)
        check(av_write_frame(muxer_.get(), nullptr), "closing a page");
    return take_output();
}

std::string LibavStream::finish()
{
    // The last frame may be short; the encoder pads it.
    if (!pending_.empty())
        encode_frame(0, pending_.size());
    pending_.clear();
    // The null frame ends the input and brings out the packets the encoder held back; they must be
    // muxed before the trailer.
    encode(nullptr);
    check(av_write_trailer(muxer_.get()), "ending the " + std::string(muxer_->oformat->name) + " stream");
    return take_output();
}

} // namespace tts
