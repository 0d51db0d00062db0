#pragma once
// Test support: where the tests find their data (Debian's slt voice, the labels of
// tests/fixtures), and text cut into its lines.

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace tts::test {

inline const std::filesystem::path slt_voice_directory = "/usr/share/festival/voices/us/cmu_us_slt_arctic_hts";
inline const std::filesystem::path slt_voice_file = slt_voice_directory / "hts/cmu_us_slt_arctic_hts.htsvoice";

// A file of tests/fixtures ("hello_world_slt.lab": the labels of "Hello world." for the slt
// voice; "hello_world_rhvoice.lab": RHVoice's for its English voice).
inline std::filesystem::path fixture_file(const std::string& name)
{
    return std::filesystem::path(TTS_SOURCE_DIR) / "tests" / "fixtures" / name;
}

// The lines of `text`, without their line feeds.
inline std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

} // namespace tts::test
