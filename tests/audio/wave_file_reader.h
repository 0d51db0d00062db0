#pragma once
// Test helpers: reads a WAVE file held in memory back through libsndfile, and lists its
// RIFF chunks as they are laid out in the bytes.

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tts::test {

struct DecodedWave {
    SF_INFO info{};
    std::vector<std::int16_t> samples;
    // Empty when the file holds no such string.
    std::string title;
    std::string comment;
};

// Fails the current test (and returns an empty result) when libsndfile cannot open it.
DecodedWave decode_wave(const std::string& bytes);

struct Chunk {
    std::string id;
    std::uint32_t size = 0;
    std::size_t offset = 0;
};

std::uint32_t le32_at(const std::string& bytes, std::size_t offset);

// The chunks following "RIFF<size>WAVE" (or inside a LIST body when `offset` and `end`
// point there), each advanced by its size padded to even; stops at `end`.
std::vector<Chunk> chunks_in(const std::string& bytes, std::size_t offset, std::size_t end);

} // namespace tts::test
