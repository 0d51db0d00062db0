#pragma once
// A request to speak, as every front end hands it to the rendering: plain text or a
// marked-up document, the voice, the line protocol's emotion request or an explicit
// contour, and the rate its streamed audio is wanted at.

#include "markup/spoken_markup.h"

#include <optional>
#include <string>

namespace tts {

// The rate of the audio answers carry unless a request asks for another.
inline constexpr int answer_sampling_rate = 16000;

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
    // With markup, the text the document speaks.
    std::string text;
    std::optional<SpokenMarkup> markup;
    // Empty selects the default voice.
    std::string voice;
    // The line protocol's emotion request text (what a text line holds before "@").
    std::string emotion;
    // How strongly the emotion request's contour applies: its pitch shifts and its
    // durations' departure from 1 are scaled by it.
    double emotion_intensity = 1.0;
    // Replaces the emotion request's contour.
    std::optional<Prosody> prosody;
    // The rate of the audio a rendering piece by piece delivers.
    int sampling_rate = answer_sampling_rate;
};

} // namespace tts
