#pragma once
// The JSON body of the speech and timing requests:
// {"text" or "ssml", "voice"?, "emotion"?, "prosody"?: {"f0_start", "f0_finish",
// "speed_start", "speed_finish"}, "stream"?, "events"?, "format"?, "sample_rate"?}.

#include "audio/answer_encoder.h"
#include "rendering/speech_request.h"

#include <stdexcept>
#include <string_view>

namespace tts {

struct SpeechBody {
    // Its sampling rate is the rate its answer is encoded at.
    SpeechRequest speech;
    // "format" (default "wav") and "sample_rate" (default 16000).
    AudioOutput output;
    // Answer piece by piece as it is rendered: a WAVE stream, or with `events`
    // server-sent events of audio and marks.
    bool stream = false;
    bool events = false;
};

// The body cannot be used; what() is the text the client is told.
class BadRequestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws BadRequestError for anything but an object of the members above with their
// types (exactly one of "text" and "ssml", which takes an SSML or EmotionML document),
// for prosody values out of range, for a format or rate an answer cannot have (naming
// those it can), and with the reader's message for a document it refuses.
SpeechBody parse_speech_request(std::string_view body);

} // namespace tts
