#pragma once
// The module's log on standard error, which speech-dispatcher keeps in its own log, and
// in the file DEBUG ON names. Level 0 is silent; errors are level 1, each message 4.

#include <fstream>
#include <mutex>
#include <string>
#include <string_view>

namespace tts::speechd {

class ModuleLog {
public:
    static constexpr int errors = 1;
    static constexpr int messages = 4;

    void write(int level, std::string_view text);
    void set_level(int level);
    // Throws std::runtime_error when the file cannot be opened.
    void debug_to(const std::string& path);
    void debug_off();

private:
    std::mutex log_mutex_;
    int level_ = errors;
    std::ofstream debug_file_;
};

} // namespace tts::speechd
