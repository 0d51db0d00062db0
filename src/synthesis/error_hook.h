#pragma once
// hts_engine reports problems through its HTS_error function: in 1.10 a level above 0
// ends the process and level 0 or below is a warning, yet some real load failures are
// only reported as warnings before a call returns FALSE. The program's own HTS_error
// (error_hook.cpp) turns fatal errors into exceptions and remembers the last warning,
// so that a failing call can be reported with the library's own words.

#include <stdexcept>
#include <string>

namespace tts {

// Size of the buffer the hook formats a message into (at most one byte less is kept).
inline constexpr std::size_t hts_message_buffer_size = 8192;

// Forgets any warning recorded so far on this thread.
void clear_hts_warning();

// The last warning recorded on this thread since clear_hts_warning (empty when none).
const std::string& last_hts_warning();

// Runs one library call that returns an HTS_Boolean (or bool). When it returns false,
// throws std::runtime_error with the warning the library gave during that call, or with
// "<call_name> failed" when it gave none. Warnings of calls that succeed are dropped.
template <class Call>
void hts_checked(const char* call_name, Call&& call)
{
    clear_hts_warning();
    const bool ok = call();
    if (!ok) {
        std::string message = last_hts_warning();
        clear_hts_warning();
        throw std::runtime_error(message.empty() ? std::string(call_name) + " failed" : message);
    }
    clear_hts_warning();
}

} // namespace tts

extern "C" void HTS_error(int error, const char* message, ...);
