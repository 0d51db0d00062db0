#pragma once
// Whole-file reads for voice files.

#include <filesystem>
#include <optional>
#include <string>

namespace tts {

// The file's bytes, or nothing when it cannot be opened. Throws std::runtime_error when
// it was opened but could not be read to the end.
std::optional<std::string> read_file_bytes(const std::filesystem::path& path);

// The file's bytes; a file that cannot be opened fails with the message hts_engine gives
// for it: "HTS_fopen: Cannot open <path>.\n".
std::string read_voice_file(const std::filesystem::path& path);

} // namespace tts
