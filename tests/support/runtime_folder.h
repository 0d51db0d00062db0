#pragma once
// Test support: a temporary folder the server runs in, with config.cf naming the English
// voice "slt" and a festival folder: Debian's Festival with the demo's scripts, or the fake.
// The server, HTTP, Wyoming and rendering tests share it.

#include "support/temp_dir.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace tts::test {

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

// A test suite whose tests share one runtime folder with Debian's Festival (the set-up
// script takes seconds): made before the suite's first test, removed after its last.
class RealFestivalSuite : public testing::Test {
protected:
    static void SetUpTestSuite() { runtime = std::make_unique<RuntimeFolder>(FestivalKind::real); }
    static void TearDownTestSuite() { runtime.reset(); }

    static inline std::unique_ptr<RuntimeFolder> runtime;
};

} // namespace tts::test
