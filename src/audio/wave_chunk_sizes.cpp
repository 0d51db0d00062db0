/*
 * Walks the chunks of a finished WAVE file and then overwrites its RIFF size in place. The walk
 * comes first, so a file that is refused is left unchanged.
 */
#include "audio/wave_chunk_sizes.h"

#include "platform/byte_order.h"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace tts {

namespace {

constexpr std::size_t chunk_header_size = 8;
constexpr std::size_t riff_header_size = 12;
constexpr std::size_t size_field_offset = 4;
constexpr std::size_t list_type_size = 4;

[[noreturn]] void throw_malformed()
{
    throw std::runtime_error("The sound file library wrote a malformed WAVE file");
}

// Checks that the chunks in `region` follow one another and end exactly at its end;
// returns normally or throws. LIST chunks are checked inside as well.
void check_chunks(std::string_view region)
{
    std::size_t offset = 0;
    while (offset < region.size()) {
        if (region.size() - offset < chunk_header_size)
            throw_malformed();
        const std::size_t size = read_le32(region, offset + size_field_offset);
        // The stored size leaves out the pad byte: a size of 5 takes 6 bytes, so the next header
        // starts 14 bytes after this one.
        const std::size_t padded = size + size % 2;
        const std::size_t body = offset + chunk_header_size;
        // At least 8 bytes were left for the header, so this subtraction cannot wrap.
        if (padded > region.size() - body)
            throw_malformed();
        if (region.substr(offset, 4) == "LIST") {
            if (size < list_type_size)
                throw_malformed();
            // The sub-chunks start after the 4-byte list type, which the LIST size includes.
            check_chunks(region.substr(body + list_type_size, size - list_type_size));
        }
        offset = body + padded;
    }
}

} // namespace

void correct_wave_chunk_sizes(std::string& file)
{
    const std::string_view bytes(file);
    if (bytes.size() < riff_header_size || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE"
        || bytes.size() - chunk_header_size > std::numeric_limits<std::uint32_t>::max())
        throw_malformed();
    check_chunks(bytes.substr(riff_header_size));
    // A 70-byte file gets 62.
    write_le32(file, size_field_offset, static_cast<std::uint32_t>(file.size() - chunk_header_size));
}

} // namespace tts
