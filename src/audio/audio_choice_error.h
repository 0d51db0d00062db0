#pragma once
// A format or sampling rate an answer cannot have: what() names the value refused and the
// values allowed, for the client to read.

#include <stdexcept>
#include <string>

namespace tts {

class AudioChoiceError : public std::invalid_argument {
public:
    enum class Kind { format, sample_rate };

    AudioChoiceError(Kind kind, const std::string& message) : std::invalid_argument(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

} // namespace tts
