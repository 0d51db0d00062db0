#pragma once
// The bytes of an answer in the format and at the rate its request asked for: a whole
// rendering, or one sent piece by piece as it is rendered. A WAVE answer at 16 kHz is
// byte for byte what the line protocol answers for the same text and emotion request.

#include "audio/answer_encoder.h"
#include "http/answer_stream.h"
#include "rendering/rendered_speech.h"
#include "rendering/speech_request.h"
#include "rendering/speech_sink.h"

#include <string>

namespace tts {

// Throws HttpError (500) when the encoding fails.
std::string encoded_answer(RenderedSpeech speech, const SpeechRequest& request, const AudioOutput& output);

// Hands the answer's bytes to the stream as each piece is encoded: a WAVE answer's header
// at the start, then its samples; the other formats as their encoders give bytes.
class EncodedStreamSink final : public SpeechSink {
public:
    EncodedStreamSink(const AnswerStream& stream, const AudioOutput& output);

    void begin(int sampling_rate) override;
    void audio(std::span<const std::int16_t> samples) override;
    void mark(const std::string&, std::size_t) override {}
    // The encoder's last bytes, once the rendering is done.
    void finish();

private:
    void send(std::string bytes);

    const AnswerStream& stream_;
    const std::string_view content_type_;
    AnswerEncoder encoder_;
    int sampling_rate_ = 0;
};

} // namespace tts
