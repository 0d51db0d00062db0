/*
 * Encodes mono samples with LAME at a constant bit rate. The constructor fixes all settings before
 * lame_init_params, push() encodes block by block, and finish() flushes what LAME still holds.
 * Streamed bytes are returned from each call; a whole answer collects in whole_, because its first
 * frame can be filled in only after the flush.
 */
#include "audio/mp3_encoder.h"

#include "audio/audio_encoding_error.h"
#include "audio/codec_settings.h"

#include <algorithm>
#include <string>

namespace tts {

namespace {

// Samples handed to LAME at a time.
constexpr std::size_t samples_per_call = 8192;
// LAME's bound on the bytes one call may give: 1.25 times the samples and 7200 bytes.
constexpr std::size_t output_bound(std::size_t samples)
{
    // 8192 samples give 8192 + 2048 + 7200 = 17440 bytes; none give 7200, the room finish() offers
    // for the flush.
    return samples + samples / 4 + 7200;
}

[[noreturn]] void fail(const std::string& what, int code)
{
    throw AudioEncodingError("MP3 encoding failed: " + what + " (LAME error " + std::to_string(code) + ")");
}

} // namespace

Mp3Encoder::Mp3Encoder(int sample_rate, Delivery delivery) : lame_(lame_init()), delivery_(delivery)
{
    if (!lame_)
        throw AudioEncodingError("MP3 encoding failed: LAME could not start");
    lame_global_flags* flags = lame_.get();
    lame_set_num_channels(flags, 1);
    lame_set_mode(flags, MONO);
    lame_set_in_samplerate(flags, sample_rate);
    lame_set_out_samplerate(flags, sample_rate);
    lame_set_VBR(flags, vbr_off);
    lame_set_brate(flags, mp3_kilobits_per_second);
    lame_set_quality(flags, lame_quality);
    lame_set_write_id3tag_automatic(flags, 0);
    // Only a whole answer reserves the information frame, since finish() has to overwrite it.
    lame_set_bWriteVbrTag(flags, delivery == Delivery::whole);
    if (const int code = lame_init_params(flags); code < 0)
        fail("LAME refused " + std::to_string(sample_rate) + " Hz", code);
}

std::string Mp3Encoder::push(std::span<const std::int16_t> samples)
{
    std::string bytes;
    // Blocks keep the room set aside per call bounded and the count within an int, however long
    // the input. Empty input makes no call.
    for (std::size_t offset = 0; offset < samples.size(); offset += samples_per_call) {
        const std::size_t count = std::min(samples_per_call, samples.size() - offset);
        const std::size_t start = bytes.size();
        bytes.resize(start + output_bound(count));
        // The right channel is null, as the encoder is set to one channel.
        const int made = lame_encode_buffer(lame_.get(), samples.data() + offset, nullptr, static_cast<int>(count),
                                            reinterpret_cast<unsigned char*>(bytes.data() + start),
                                            static_cast<int>(bytes.size() - start));
        if (made < 0)
            fail("encoding", made);
        // Cuts the unused room off, so the next block follows directly. `made` may be 0 while LAME
        // is still gathering a frame.
        bytes.resize(start + static_cast<std::size_t>(made));
    }
    if (delivery_ == Delivery::streamed)
        return bytes;
    whole_ += bytes;
    return {};
}

std::string Mp3Encoder::finish()
{
    std::string bytes(output_bound(0), '\0');
    const int made = lame_encode_flush(lame_.get(), reinterpret_cast<unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    if (made < 0)
        fail("flushing", made);
    bytes.resize(static_cast<std::size_t>(made));
    if (delivery_ == Delivery::streamed)
        return bytes;

    whole_ += bytes;
    // LAME put an empty frame of the information frame's size first; the frame now
    // takes its place.
    const std::size_t tag_size = lame_get_lametag_frame(lame_.get(), nullptr, 0);
    if (tag_size > whole_.size())
        fail("no room for the information frame", static_cast<int>(tag_size));
    // Overwrites the first tag_size bytes in place, so the audio frames after them do not move.
    // This comes after the flush, when the totals are final.
    lame_get_lametag_frame(lame_.get(), reinterpret_cast<unsigned char*>(whole_.data()), tag_size);
    return std::move(whole_);
}

} // namespace tts
