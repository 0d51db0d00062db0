/*
 * Delivers a request's speech to a sink as it is rendered, by one of two paths: marked-up text
 * through its renderer's pieces, plain text through its sentences. Both send their audio through a
 * counting wrapper, which opens the answer at the first delivery and keeps the running length.
 * That length places the marks and gives the duration returned at the end.
 */
#include "rendering/phrase_rendering.h"

#include "rendering/markup_rendering.h"
#include "rendering/plain_sentences.h"
#include "rendering/rendering_memory.h"
#include "rendering/spoken_parts.h"
#include "rendering/voice_choice.h"

#include <optional>

namespace tts {
namespace {

// Counts what is delivered to the sink, and starts the answer once.
class CountingSink {
public:
    CountingSink(SpeechSink& sink, int sampling_rate) : sink_(sink), sampling_rate_(sampling_rate) {}

    void audio(const std::vector<std::int16_t>& samples)
    {
        start();
        samples_ += samples.size();
        sink_.audio(samples);
    }
    void mark(const std::string& name, std::size_t sample)
    {
        start();
        sink_.mark(name, sample);
    }
    // May be called again at no cost, so each delivery calls it first and a text that delivered
    // nothing can still call it at the end.
    void start()
    {
        if (!started_)
            sink_.begin(sampling_rate_);
        started_ = true;
    }

    std::size_t samples() const { return samples_; }
    // The count is at the answer rate: 24000 samples at 16000 Hz are 1.5 seconds.
    double seconds() const { return static_cast<double>(samples_) / sampling_rate_; }

private:
    SpeechSink& sink_;
    const int sampling_rate_;
    bool started_ = false;
    std::size_t samples_ = 0;
};

StreamedSpeech render_marked_up(const SpeechRequest& request, const RenderSettings& settings,
                                SpeechServices& services, SpeechSink& target)
{
    MarkupRenderer renderer(request, settings, services);
    CountingSink sink(target, request.sampling_rate);
    try {
        for (std::optional<MarkupPiece> piece = renderer.next(); piece; piece = renderer.next()) {
            // Marks are counted within their piece. After 16000 samples delivered, a mark at 400
            // is announced at 16400.
            const std::size_t before = sink.samples();
            for (const auto& [name, at] : piece->marks)
                sink.mark(name, before + at);
            sink.audio(piece->samples);
        }
        // A text without words still gets its (empty) answer.
        sink.start();
    } catch (const std::exception& error) {
        throw rendering_failure(error);
    }
    return {renderer.voice(), sink.seconds()};
}

} // namespace

StreamedSpeech render_phrases(const SpeechRequest& request, const RenderSettings& settings, SpeechServices& services,
                              SpeechSink& target)
{
    // Comes before a voice is chosen or the sink is touched, and outside the try block, so what it
    // throws is passed on as it is.
    reserve_rendering_memory(request);
    if (request.markup)
        return render_marked_up(request, settings, services, target);
    // Must outlive the sentences below, which keep a reference to its synthesizer.
    const SelectedVoice selected = choose_voice(request, settings, services);
    CountingSink sink(target, request.sampling_rate);
    try {
        // Built inside the try block, so a failure while cutting the text is converted like one
        // while rendering.
        PlainSentences sentences(request, selected.synthesizer, services.transcriber);
        render_parts_in_order(sentences, [&sink](StreamPiece piece) { sink.audio(piece.samples); });
        // A text without words still gets its (empty) answer.
        sink.start();
    } catch (const std::exception& error) {
        throw rendering_failure(error);
    }
    return {selected.name, sink.seconds()};
}

} // namespace tts
