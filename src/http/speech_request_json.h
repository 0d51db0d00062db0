#pragma once
// The JSON body of the speech and timing requests:
// {"text" or "ssml", "voice"?, "emotion"?, "prosody"?: {"f0_start", "f0_finish",
// "speed_start", "speed_finish"}, "stream"?, "events"?}.

#include "markup/spoken_markup.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tts {

// Explicit contour: pitch shifts in semitones, duration factors.
struct Prosody {
    double f0_start = 0.0;
    double f0_finish = 0.0;
    double speed_start = 1.0;
    double speed_finish = 1.0;
};

inline constexpr double max_pitch_shift_semitones = 24.0;
inline constexpr double min_duration_factor = 0.25;
inline constexpr double max_duration_factor = 4.0;

struct SpeechRequest {
    // With "ssml", the text the document speaks.
    std::string text;
    // The document read from "ssml".
    std::optional<SpokenMarkup> markup;
    // Empty selects the default voice.
    std::string voice;
    // The line protocol's emotion request text (what a text line holds before "@").
    std::string emotion;
    std::optional<Prosody> prosody;
    bool stream = false;
    // Answer with server-sent events of audio and marks.
    bool events = false;
};

// The body cannot be used; what() is the text the client is told.
class BadRequestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws BadRequestError for anything but an object of the members above with their
// types (exactly one of "text" and "ssml"), for prosody values out of range, and with the
// reader's "SSML: ..." message for a document it refuses.
SpeechRequest parse_speech_request(std::string_view body);

} // namespace tts
