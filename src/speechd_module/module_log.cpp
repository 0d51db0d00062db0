/*
 * Writes timestamped lines to standard error and, while one is open, to a debug file. The level
 * filters standard error only; the debug file receives every message. One mutex covers the level,
 * the file and the writing, so messages from different threads do not mix.
 */
#include "speechd_module/module_log.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace tts::speechd {

void ModuleLog::write(int level, std::string_view text)
{
    const std::lock_guard lock(log_mutex_);
    const bool to_stderr = level <= level_;
    if (!to_stderr && !debug_file_.is_open())
        return;
    const auto now = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
    const std::string line = "sd_tts " + std::to_string(now.time_since_epoch().count()) + ": " + std::string(text) + "\n";
    if (to_stderr)
        std::fputs(line.c_str(), stderr);
    if (debug_file_.is_open())
        debug_file_ << line << std::flush;
}

void ModuleLog::set_level(int level)
{
    const std::lock_guard lock(log_mutex_);
    level_ = level;
}

void ModuleLog::debug_to(const std::string& path)
{
    const std::lock_guard lock(log_mutex_);
    // Opened into a local first, so a failed open leaves the current debug file in use.
    std::ofstream file(path, std::ios::app);
    if (!file)
        throw std::runtime_error("cannot open " + path);
    debug_file_ = std::move(file);
}

void ModuleLog::debug_off()
{
    const std::lock_guard lock(log_mutex_);
    debug_file_.close();
}

} // namespace tts::speechd
