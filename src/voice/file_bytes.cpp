/*
 * Reads whole files into memory in binary mode. Failing to open is an empty result in the basic
 * read and an exception in the voice-file read built on it; an error midway throws in both.
 */
#include "voice/file_bytes.h"

#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace tts {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

constexpr std::size_t read_chunk_size = 1 << 16;

} // namespace

std::optional<std::string> read_file_bytes(const std::filesystem::path& path)
{
    // "e": the descriptor is opened close-on-exec.
    const FileHandle file(std::fopen(path.c_str(), "rbe"));
    if (!file)
        return std::nullopt;
    std::string bytes;
    std::array<char, read_chunk_size> chunk;
    // A count of zero means either the end or an error, so the stream's error flag is tested after
    // the loop. A file of 65537 bytes takes reads of 65536, 1 and 0.
    while (const std::size_t count = std::fread(chunk.data(), 1, chunk.size(), file.get()))
        bytes.append(chunk.data(), count);
    if (std::ferror(file.get()))
        throw std::runtime_error("Cannot read " + path.string());
    return bytes;
}

std::string read_voice_file(const std::filesystem::path& path)
{
    auto bytes = read_file_bytes(path);
    if (!bytes)
        throw std::runtime_error("HTS_fopen: Cannot open " + path.string() + ".\n");
    return std::move(*bytes);
}

} // namespace tts
