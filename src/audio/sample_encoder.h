#pragma once
// An encoder of one answer's 16-bit mono samples, at the rate it was made for, into the
// bytes of an audio format.

#include <cstdint>
#include <span>
#include <string>

namespace tts {

// How an answer goes out. A whole answer is sent once complete, so its encoder may go
// back and fill in a header with the answer's totals. A streamed answer sends its bytes
// as they are ready, and what was sent stays as it was.
enum class Delivery { whole, streamed };

class SampleEncoder {
public:
    virtual ~SampleEncoder() = default;

    // Encodes the next samples; returns the bytes that are ready to go out (none for a
    // whole answer, which keeps them until finish()).
    virtual std::string push(std::span<const std::int16_t> samples) = 0;
    // Ends the answer; returns the rest of its bytes. Called once, after the last push.
    virtual std::string finish() = 0;
};

} // namespace tts
