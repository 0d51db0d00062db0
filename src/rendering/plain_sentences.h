#pragma once
// A plain text streamed sentence by sentence: its utterances as Festival's text-to-speech
// mode cuts them (see utterance_spans), each analysed on its own, given the request's
// contour laid over the text by place (see placed_profile) with the random bits of its
// states in the whole rendering, and rendered phrase by phrase at the request's answer
// rate. A sentence after the first starts without its leading pause: the pause that ends
// the sentence before it stands between them, as one pause stands between two sentences of
// a text analysed whole.
//
// The first sentence's phrases come as Festival gives them, so that its first phrase is
// heard before the rest of it is analysed; once that phrase is out, the rest of its labels
// are taken at once and its Festival process goes back to the pool. Every later sentence
// takes its labels at once, in one reply, when it is analysed (it is analysed ahead, while the ones
// before it are heard), so that no sentence waiting its turn holds a process.

#include "rendering/request_contour.h"
#include "rendering/speech_request.h"
#include "rendering/spoken_parts.h"
#include "speech/synthesizer.h"
#include "speech/transcriber.h"
#include "transcription/phrase_source.h"
#include "transcription/utterance_breaks.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace tts {

class PlainSentences final : public SpokenParts {
public:
    PlainSentences(const SpeechRequest& request, const Synthesizer& synthesizer, Transcriber& transcriber);

    std::size_t size() const override { return sentences_.size(); }
    void analyse(std::size_t part) override;
    void render(std::size_t part, const std::function<void(StreamPiece)>& emit) override;

private:
    struct Sentence {
        TextSpan span;
        TextPlace place;
        std::unique_ptr<PhraseSource> phrases;
        EmotionProfile contour;
    };

    const SpeechRequest& request_;
    const Synthesizer& synthesizer_;
    Transcriber& transcriber_;
    std::vector<Sentence> sentences_;
    // Of the sentences analysed so far.
    std::size_t states_ = 0;
};

} // namespace tts
