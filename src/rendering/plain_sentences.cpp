/*
 * Holds one entry per sentence of a plain text and takes each through two steps: analysis fills in
 * its labels and its share of the contour, and rendering turns them into audio and frees the
 * labels. A running count of states links the sentences, so they have to be analysed in text
 * order.
 */
#include "rendering/plain_sentences.h"

#include "audio/resample.h"
#include "synthesis/profile_slice.h"

#include <algorithm>
#include <string>

namespace tts {

PlainSentences::PlainSentences(const SpeechRequest& request, const Synthesizer& synthesizer, Transcriber& transcriber)
    : request_(request), synthesizer_(synthesizer), transcriber_(transcriber)
{
    const std::vector<TextSpan> spans = utterance_spans(request.text);
    // One place per span, in the same order, as the loop below pairs them by index.
    const std::vector<TextPlace> places = text_places(request.text, spans);
    for (std::size_t k = 0; k < spans.size(); ++k)
        sentences_.push_back({spans[k], places[k], nullptr, {}});
}

void PlainSentences::analyse(std::size_t part)
{
    Sentence& sentence = sentences_[part];
    const Voice& voice = synthesizer_.voice();
    const std::string text = request_.text.substr(sentence.span.begin, sentence.span.end - sentence.span.begin);
    // The first sentence's phrases come as Festival gives them; a later one's labels, all
    // wanted at once, come in one reply.
    if (part == 0)
        sentence.phrases = transcriber_.phrases(voice, text);
    else
        sentence.phrases = std::make_unique<CutPhrases>(transcriber_.transcribe(voice, text));
    const std::size_t states = sentence.phrases->label_count() * voice.engine().get().ms.num_states;
    // Here states_ still counts just the earlier sentences, which makes it this sentence's offset.
    // After a first sentence of 20 labels with 5 states each, the second begins at 100.
    sentence.contour = placed_profile(request_, voice, sentence.place, states_, states);
    states_ += states;
}

// Needs analyse to have run for this part, since the phrase source is null until then.
void PlainSentences::render(std::size_t part, const std::function<void(StreamPiece)>& emit)
{
    Sentence& sentence = sentences_[part];
    const std::size_t per_label = synthesizer_.voice().engine().get().ms.num_states;
    const std::size_t total = sentence.phrases->label_count() * per_label;
    std::size_t first_state = 0;
    for (std::string phrase = sentence.phrases->next_phrase(); !phrase.empty();
         phrase = sentence.phrases->next_phrase()) {
        RenderedUtterance rendered = synthesizer_.render_labels(phrase, [&](std::size_t state_count) {
            return slice_profile(sentence.contour, first_state, state_count, total);
        });
        // The pause is cut at the voice's rate, where frames convert directly to samples: 40
        // frames of 240 are 9600 samples. It has to happen before resampling.
        if (part > 0 && first_state == 0 && starts_with_pause(phrase) && !rendered.label_frames.empty()) {
            const std::size_t pause = std::min(rendered.label_frames.front() * rendered.frame_period, rendered.samples.size());
            rendered.samples.erase(rendered.samples.begin(), rendered.samples.begin() + static_cast<std::ptrdiff_t>(pause));
        }
        // Noted before first_state moves on, as the check after the delivery needs the old value.
        const bool first_phrase = first_state == 0;
        first_state += label_lines(phrase) * per_label;
        emit({resample(rendered.samples, synthesizer_.sampling_rate(), request_.sampling_rate)});
        // Done after the audio is handed over, so that fetching the remaining labels does not
        // delay the first sound.
        if (first_phrase && part == 0)
            sentence.phrases = remaining_phrases(*sentence.phrases);
    }
    sentence.phrases.reset();
}

} // namespace tts
