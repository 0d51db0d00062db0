#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tts::test {

// A fresh directory under the system's temporary directory, removed with its contents.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Writes `contents` to `file`, replacing it.
void write_file(const std::filesystem::path& file, const std::string& contents);
std::string read_file(const std::filesystem::path& file);
// The lines of `file` that are not empty, without their line feeds (a label file's labels).
std::vector<std::string> read_lines(const std::filesystem::path& file);

} // namespace tts::test
