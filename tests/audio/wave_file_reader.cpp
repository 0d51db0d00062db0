/*
 * Decodes a WAVE file from a string with libsndfile, and walks its chunk headers without that
 * library. For decoding, a table of callbacks reads through a cursor over the caller's bytes,
 * which libsndfile hands back to them as the user pointer. The chunk walk takes its sizes straight
 * from the bytes, so a test can check the layout apart from the decoder. Input that does not open,
 * and chunks that miss the region's end, fail the running test but still return a value.
 */
#include "wave_file_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tts::test {

namespace {

struct InputBytes {
    const std::string& bytes;
    sf_count_t position = 0;
};

InputBytes& input_of(void* user_data)
{
    return *static_cast<InputBytes*>(user_data);
}

SF_VIRTUAL_IO input_io()
{
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* user) { return static_cast<sf_count_t>(input_of(user).bytes.size()); };
    io.seek = [](sf_count_t offset, int whence, void* user) {
        auto& in = input_of(user);
        const sf_count_t size = static_cast<sf_count_t>(in.bytes.size());
        in.position = (whence == SEEK_SET ? 0 : whence == SEEK_END ? size : in.position) + offset;
        return in.position;
    };
    io.read = [](void* data, sf_count_t count, void* user) {
        auto& in = input_of(user);
        const sf_count_t available = static_cast<sf_count_t>(in.bytes.size()) - in.position;
        // A request reaching past the end is cut short: with 100 bytes, position 96 and count 8, 4
        // bytes are copied; at the end, 0.
        const sf_count_t n = std::clamp<sf_count_t>(available, 0, count);
        std::memcpy(data, in.bytes.data() + in.position, static_cast<std::size_t>(n));
        in.position += n;
        return n;
    };
    io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
    io.tell = [](void* user) { return input_of(user).position; };
    return io;
}

std::string string_of(SNDFILE* file, int type)
{
    const char* text = sf_get_string(file, type);
    return text ? text : "";
}

} // namespace

DecodedWave decode_wave(const std::string& bytes)
{
    DecodedWave result;
    InputBytes input{bytes};
    SF_VIRTUAL_IO io = input_io();
    // The deleter reads through `input`, so `input` is declared first and outlives the handle.
    const std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file(
        sf_open_virtual(&io, SFM_READ, &result.info, &input), sf_close);
    if (!file) {
        ADD_FAILURE() << "libsndfile cannot read the file: " << sf_strerror(nullptr);
        return result;
    }
    result.title = string_of(file.get(), SF_STR_TITLE);
    result.comment = string_of(file.get(), SF_STR_COMMENT);
    result.samples.resize(static_cast<std::size_t>(result.info.frames * result.info.channels));
    const sf_count_t read = sf_read_short(file.get(), result.samples.data(),
        static_cast<sf_count_t>(result.samples.size()));
    // Keeps only what was decoded, should the data hold fewer samples than the header announces.
    result.samples.resize(static_cast<std::size_t>(read));
    return result;
}

std::uint32_t le32_at(const std::string& bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    // The cast to unsigned char keeps bytes from 0x80 up from turning negative; 10 01 00 00 (hex)
    // gives 0x110, or 272.
    for (std::size_t i = 0; i < 4; ++i)
        value |= std::uint32_t{static_cast<unsigned char>(bytes.at(offset + i))} << (8 * i);
    return value;
}

std::vector<Chunk> chunks_in(const std::string& bytes, std::size_t offset, std::size_t end)
{
    std::vector<Chunk> chunks;
    while (offset + 8 <= end) {
        Chunk chunk{bytes.substr(offset, 4), le32_at(bytes, offset + 4), offset};
        chunks.push_back(chunk);
        // Eight header bytes, the body, and a pad byte after an odd body: size 5 advances by 14.
        offset += 8 + chunk.size + chunk.size % 2;
    }
    // Also catches 1 to 7 leftover bytes, too few for another header.
    if (offset != end)
        ADD_FAILURE() << "chunks end at " << offset << ", the region at " << end;
    return chunks;
}

} // namespace tts::test
