#include "synthesis/error_hook.h"

#include <array>
#include <cstdarg>
#include <cstdio>

namespace tts {
namespace {
thread_local std::string recorded_warning;
}

void clear_hts_warning() { recorded_warning.clear(); }

const std::string& last_hts_warning() { return recorded_warning; }

} // namespace tts

// Replaces the library's HTS_error: the shared library calls it through its symbol
// table, so this definition in the executable takes its place. It never prints and
// never ends the process.
extern "C" void HTS_error(int error, const char* message, ...)
{
    std::array<char, tts::hts_message_buffer_size> buffer{};
    va_list arguments;
    va_start(arguments, message);
    std::vsnprintf(buffer.data(), buffer.size(), message, arguments);
    va_end(arguments);
    if (error > 0)
        throw std::runtime_error(buffer.data());
    tts::recorded_warning = buffer.data();
}
