#pragma once
// An answer's audio in the format and at the rate its client chose, from the voice's
// 16-bit mono samples at the voice's own rate: converted once, straight to the answer's
// rate (libsoxr, see resample.h), then encoded (see the encoders for each format).
//
// Streamed, each push gives the bytes ready so far, so an answer's first bytes go out with
// its first phrase; whole, the bytes come at the end, with every header complete. Pieces
// of different rates (runs of different voices) are each converted on their own, the one
// before ending where the next begins.

#include "audio/audio_format.h"
#include "audio/resample.h"
#include "audio/sample_encoder.h"
#include "audio/wave_encoder.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace tts {

struct AudioOutput {
    AudioFormat format = AudioFormat::wav;
    // One of answer_rates (see answer_rate.h).
    int sample_rate = 16000;
};

class AnswerEncoder {
public:
    // `strings` go into a whole WAVE answer; the other formats and streams carry none.
    // Throws AudioEncodingError when the encoder cannot start.
    AnswerEncoder(const AudioOutput& output, Delivery delivery, WaveStrings strings = {});

    // `samples` at `sample_rate`, the next piece of the answer. Returns the bytes ready.
    std::string push(std::span<const std::int16_t> samples, int sample_rate);
    // Ends the answer; returns the rest of its bytes. Called once.
    std::string finish();

private:
    // The output's rate, except for Opus, which encodes at 8, 12, 16, 24 or 48 kHz only:
    // 22050 and 44100 Hz answers are encoded at the next of those up (24000 and 48000 Hz),
    // keeping the whole band asked for. Opus decoders give 48 kHz whatever the rate
    // encoded, as Opus is meant to be played.
    int encoded_rate_;
    std::unique_ptr<SampleEncoder> encoder_;
    // The conversion of the current run; none before the first piece.
    std::optional<Resampler> resampler_;
};

// The rate `output`'s audio is encoded at, which the samples are best rendered at: its
// rate, except for Opus (see AnswerEncoder).
int encoded_rate(const AudioOutput& output);

// The whole answer of `samples` at `sample_rate`. At 16000 Hz, a WAVE answer is byte for
// byte encode_wave_file's file of the same samples and strings.
std::string encode_answer(std::span<const std::int16_t> samples, int sample_rate, const AudioOutput& output,
                          WaveStrings strings = {});

} // namespace tts
