#pragma once
// The files that tts-client writes answers to.

#include <filesystem>
#include <string>

namespace tts {

// `output` with "-<number>" added to its stem: "dir/out.wav", 2 -> "dir/out-2.wav".
std::filesystem::path numbered_output_path(const std::filesystem::path& output, std::size_t number);

// Writes `bytes` as the whole content of `path`; throws std::runtime_error on failure.
void write_output_file(const std::filesystem::path& path, const std::string& bytes);

} // namespace tts
