#pragma once
// Bytes in an anonymous memory file that file-name based loaders can open: hts_engine's
// HTS_Engine_load takes only file names, so a voice image built in memory is handed to it
// as /proc/self/fd/<n>.

#include <string>
#include <string_view>

namespace tts {

class MemoryFile {
public:
    // Creates the file (close-on-exec) holding `bytes`. Throws std::system_error.
    explicit MemoryFile(std::string_view bytes);
    ~MemoryFile();
    MemoryFile(MemoryFile&& other) noexcept;
    MemoryFile& operator=(MemoryFile&& other) noexcept;
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // The name under which this process can open the file.
    const std::string& path() const { return path_; }

private:
    int descriptor_ = -1;
    std::string path_;
};

} // namespace tts
