#pragma once
// Where a rendering piece by piece delivers its answer, in order, on the request's
// thread: the start, the audio as 16-bit samples at the rate stated at the start, and the
// marks of a marked-up text between the audio before and after them. A front end frames
// them in its own bytes; a sink may hold the request (without a worker) while its client
// is behind.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tts {

class SpeechSink {
public:
    virtual ~SpeechSink() = default;

    // The voice is chosen and the first audio is ready: the answer starts. A failure
    // before this is an ordinary refusal; one after it comes in the middle of the answer.
    virtual void begin(int sampling_rate) = 0;
    virtual void audio(std::span<const std::int16_t> samples) = 0;
    // `sample`: the samples delivered before the mark.
    virtual void mark(const std::string& name, std::size_t sample) = 0;
};

} // namespace tts
