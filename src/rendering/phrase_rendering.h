#pragma once
// A request rendered piece by piece into a SpeechSink, each phrase as soon as its labels
// are ready while the rest of the text is still analysed, so that the first audio comes
// after the first phrase. Every piece is converted to the request's answer rate. Once the
// first phrase is delivered, the rest of the text's labels are taken from Festival at
// once and its process goes back to the pool, so that an answer its client reads slowly
// holds no Festival process.
//
// Plain text is analysed once and its contour (emotion or prosody) spans all its states,
// each phrase rendered with its slice of it; the audio differs from the whole rendering
// only at the phrases' joins. A marked-up text delivers its MarkupRenderer pieces, the
// very samples of its whole rendering, each piece's marks announced before its audio.

#include "rendering/render_settings.h"
#include "rendering/speech_request.h"
#include "rendering/speech_sink.h"
#include "speech/speech_services.h"

#include <string>
#include <vector>

namespace tts {

struct StreamedSpeech {
    // Lower-cased name of the voice used.
    std::string voice;
    double audio_seconds = 0.0;
};

// Throws RenderError: before the sink's begin() for what render_speech refuses, and for a
// failure after it. A text without words gets begin() and no audio.
StreamedSpeech render_phrases(const SpeechRequest& request, const RenderSettings& settings, SpeechServices& services,
                              SpeechSink& sink);

// Plain text in the given pieces (sentences, say), each analysed and given the request's
// contour on its own, the voice chosen once for all of them; the sink's begin() comes
// once, with the first phrase of the first piece. `request.text` is the whole text, for
// the checks of its length and encoding.
StreamedSpeech render_pieces(const SpeechRequest& request, const std::vector<std::string>& pieces,
                             const RenderSettings& settings, SpeechServices& services, SpeechSink& sink);

} // namespace tts
