#pragma once
// The random-file mode: a file of bytes from the system's cryptographic source, used as
// the random bits files of emotion settings.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace tts {

// The output file cannot be created.
class RandomFileOpenError : public std::runtime_error {
public:
    RandomFileOpenError() : std::runtime_error("Can't open output file") {}
};

// 16 bytes per chunk, at least 1024 bytes.
std::size_t random_file_size(std::uint32_t chunk_count);

// Fills `buffer` from getrandom(2); throws std::runtime_error on failure.
void fill_random(std::span<std::byte> buffer);

// Writes a random file of random_file_size(chunk_count) bytes to `path`.
void write_random_file(const std::string& path, std::uint32_t chunk_count);

} // namespace tts
