#pragma once
// A speech answer sent while it is rendered: a WAVE header whose sizes say "unknown"
// (0xFFFFFFFF), then 16-bit PCM piece by piece.

#include "http/answer_stream.h"
#include "rendering/speech_sink.h"

#include <string>

namespace tts {

// The 44-byte header of a mono 16-bit PCM WAVE stream of unknown length.
std::string streaming_wave_header(int sampling_rate);

// Hands the header at the answer's start, then each piece's PCM, to the stream.
class WaveStreamSink final : public SpeechSink {
public:
    explicit WaveStreamSink(const AnswerStream& stream) : stream_(stream) {}

    void begin(int sampling_rate) override { stream_(streaming_wave_header(sampling_rate)); }
    void audio(std::span<const std::int16_t> samples) override;
    void mark(const std::string&, std::size_t) override {}

private:
    const AnswerStream& stream_;
};

} // namespace tts
