#pragma once
// Test support for the server's load and fault tests: a temporary folder the server runs
// in, with config.cf naming the English voice "slt" and a festival folder.

#include "support/temp_dir.h"

#include <filesystem>
#include <string>

namespace tts::test {

inline const std::filesystem::path slt_voice_file =
    "/usr/share/festival/voices/us/cmu_us_slt_arctic_hts/hts/cmu_us_slt_arctic_hts.htsvoice";

enum class FestivalKind {
    // Debian's Festival with the demo voice's script and emotions (scripts/setup-demo.sh).
    real,
    // tests/server/fake_festival.sh: fixed feature lines at once, and synthesis at
    // 16 kHz, so that a request takes milliseconds.
    fake,
};

// config.cf for the fake Festival: the voice "slt" with its model read from `voice_file`.
std::string fake_festival_config(const std::filesystem::path& voice_file);

class RuntimeFolder {
public:
    explicit RuntimeFolder(FestivalKind kind);

    const std::filesystem::path& path() const { return directory.path(); }
    // Where the fake Festival leaves its files.
    std::filesystem::path festival_dir() const { return path() / "festival"; }
    void write_config(const std::string& contents) const;

private:
    TempDir directory;
};

} // namespace tts::test
