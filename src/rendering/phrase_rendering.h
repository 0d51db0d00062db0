#pragma once
// A request rendered piece by piece into a SpeechSink, so that the first audio of any
// text comes after its first sentence: a plain text is cut where Festival's text-to-speech
// mode ends its utterances and rendered sentence by sentence (see PlainSentences), each
// sentence analysed on its own while the one before it renders, on the request's thread
// and its helpers at once (see render_parts_in_order). Every piece is converted to the
// request's answer rate.
//
// The request's contour (emotion or prosody) is laid over the text by place: each
// sentence takes the values it has from the sentence's first character to its last. A
// whole rendering analyses the text as one utterance and spreads the contour over all
// its states; the audio of the two differs at the sentences (their analysis, the pauses
// between them) and is about as long. A marked-up text delivers its MarkupRenderer
// pieces, the very samples of its whole rendering (each voice run analysed as one
// utterance), each piece's marks announced before its audio.

#include "rendering/render_settings.h"
#include "rendering/speech_request.h"
#include "rendering/speech_sink.h"
#include "speech/speech_services.h"

#include <string>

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

} // namespace tts
