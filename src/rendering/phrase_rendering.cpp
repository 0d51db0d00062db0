#include "rendering/phrase_rendering.h"

#include "audio/resample.h"
#include "rendering/markup_rendering.h"
#include "rendering/rendering_memory.h"
#include "rendering/request_contour.h"
#include "rendering/voice_choice.h"
#include "synthesis/profile_slice.h"
#include "transcription/label_format.h"
#include "transcription/phrase_source.h"

#include <memory>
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
    void start()
    {
        if (!started_)
            sink_.begin(sampling_rate_);
        started_ = true;
    }

    std::size_t samples() const { return samples_; }
    double seconds() const { return static_cast<double>(samples_) / sampling_rate_; }

private:
    SpeechSink& sink_;
    const int sampling_rate_;
    bool started_ = false;
    std::size_t samples_ = 0;
};

// One piece of plain text with `synthesizer`'s voice, phrase by phrase. Failures are
// left to the caller.
void render_plain(const SpeechRequest& request, const std::string& text, const Synthesizer& synthesizer,
                  SpeechServices& services, CountingSink& sink)
{
    const int rate = synthesizer.sampling_rate();
    std::unique_ptr<PhraseSource> phrases = services.transcriber.phrases(synthesizer.voice(), text);
    std::string phrase = phrases->next_phrase();
    const std::size_t states_per_label = synthesizer.voice().engine().get().ms.num_states;
    const std::size_t total_states = phrases->label_count() * states_per_label;
    const EmotionProfile whole = request_profile(request, synthesizer.voice(), total_states);
    std::size_t first_state = 0;
    bool process_given_back = false;
    for (; !phrase.empty(); phrase = phrases->next_phrase()) {
        RenderedUtterance rendered = synthesizer.render_labels(phrase, [&](std::size_t state_count) {
            return slice_profile(whole, first_state, state_count, total_states);
        });
        first_state += label_lines(phrase) * states_per_label;
        sink.audio(resample(rendered.samples, rate, request.sampling_rate));
        if (!process_given_back) {
            phrases = remaining_phrases(*phrases);
            process_given_back = true;
        }
    }
}

StreamedSpeech render_marked_up(const SpeechRequest& request, const RenderSettings& settings,
                                SpeechServices& services, SpeechSink& target)
{
    MarkupRenderer renderer(request, settings, services);
    CountingSink sink(target, request.sampling_rate);
    try {
        for (std::optional<MarkupPiece> piece = renderer.next(); piece; piece = renderer.next()) {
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
                              SpeechSink& sink)
{
    reserve_rendering_memory(request);
    if (request.markup)
        return render_marked_up(request, settings, services, sink);
    return render_pieces(request, {request.text}, settings, services, sink);
}

StreamedSpeech render_pieces(const SpeechRequest& request, const std::vector<std::string>& pieces,
                             const RenderSettings& settings, SpeechServices& services, SpeechSink& target)
{
    const SelectedVoice selected = choose_voice(request, settings, services);
    CountingSink sink(target, request.sampling_rate);
    try {
        for (const std::string& piece : pieces)
            render_plain(request, piece, selected.synthesizer, services, sink);
        sink.start();
    } catch (const std::exception& error) {
        throw rendering_failure(error);
    }
    return {selected.name, sink.seconds()};
}

} // namespace tts
