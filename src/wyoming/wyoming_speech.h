#pragma once
// The work of a Wyoming connection's steps, on a worker: the "info" answer, and the
// audio events of a text. Each ends with its own answer (events or an "error" event) and
// its line in the request log.

#include "rendering/render_settings.h"
#include "speech/speech_services.h"
#include "wyoming/audio_events.h"
#include "wyoming/wyoming_channel.h"

#include <nlohmann/json.hpp>

#include <string>

namespace tts {

// "info": config.cf's voices as they are now.
void describe(WyomingChannel& channel, const RenderSettings& settings);

// What a synthesize event or a streaming session's piece of text asks for.
struct WyomingText {
    // The event's data: "text", "voice" ({"name", "language"}), "emotion", "text_format".
    nlohmann::json data;
    // "synthesize", "synthesize-chunk" or "synthesize-stop", for the log.
    std::string kind;
    // A synthesize event: its own audio stream, ended by "audio-stop". Otherwise a piece of
    // a streaming session: plain text, into the session's stream. Either is rendered
    // sentence by sentence (see render_phrases), its contour laid over its own text.
    bool whole = false;
};

// Renders `text` into `audio`'s events. The voice is chosen once for the text.
void speak(WyomingChannel& channel, const WyomingText& text, AudioEvents& audio, const RenderSettings& settings,
           SpeechServices& services);

} // namespace tts
