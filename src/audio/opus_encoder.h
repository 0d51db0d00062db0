#pragma once
// Answers as Opus in Ogg, encoded by libopus and written by libsndfile.
//
// Opus encodes at 8, 12, 16, 24 or 48 kHz only. A 22050 or 44100 Hz answer is encoded at
// the next of those up (24000 or 48000 Hz), so the whole band asked for is kept; decoders
// give 48 kHz in any case, as Opus is meant to be played. The Ogg stream's serial number
// is random, so two encodings of the same samples differ in those bytes.
//
// Ogg pages close every 100 ms of audio, so a streamed answer holds back at most that much
// encoded audio (and the part of a 20 ms packet not yet complete) after each push.

#include "audio/sample_encoder.h"

#include <memory>

namespace tts {

// The rate an answer at `sample_rate` is encoded at.
int opus_rate(int sample_rate);

// `sample_rate` is one of Opus's own (opus_rate gives one).
std::unique_ptr<SampleEncoder> make_opus_encoder(int sample_rate, Delivery delivery);

} // namespace tts
