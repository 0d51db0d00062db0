#pragma once
// An encoder library that failed while an answer was encoded; what() says which and why.

#include <stdexcept>
#include <string>

namespace tts {

class AudioEncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws AudioEncodingError for a library's reason `why`.
[[noreturn]] inline void fail_encoding(const std::string& why)
{
    throw AudioEncodingError("Encoding failed: " + why);
}

} // namespace tts
