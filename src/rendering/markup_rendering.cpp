/*
 * Renders marked-up text as a sequence of pieces, working through the voice runs one at a time.
 * Constructing the renderer settles the voices and cuts the runs; each request for a piece then
 * starts a run if none is going, takes its next phrase, and renders that with the run's plan,
 * contour and breaks. Label positions are counted over the whole run, so every phrase has to
 * advance the shared position before the next one is taken. Pieces are assembled at the voice's
 * rate and converted afterwards, and the whole-file rendering only joins the same pieces and
 * shifts their marks.
 */
#include "rendering/markup_rendering.h"

#include "audio/resample.h"
#include "rendering/request_contour.h"
#include "rendering/voice_choice.h"
#include "synthesis/emotion_request.h"
#include "voice/configuration.h"
#include "voice/voice_language.h"

#include <algorithm>
#include <cmath>

namespace tts {
namespace {

constexpr double milliseconds_per_second = 1000.0;

// `position` samples at `rate` as samples at `answer_rate`, within `limit`.
std::size_t at_answer_rate(std::size_t position, int rate, int answer_rate, std::size_t limit)
{
    // The cap keeps a rounded position from passing the end of the converted audio. Position 100
    // at 48000 becomes 33 at 16000.
    const double scaled = static_cast<double>(position) * answer_rate / rate;
    return std::min(limit, static_cast<std::size_t>(std::llround(scaled)));
}

// The voice of words with `settings`: the voice they name; else, for a language the
// request's voice does not speak, the first voice of that language; else the request's.
std::string voice_of_settings(const SpanSettings& settings, const std::string& request_voice,
                              const std::string& request_locale, const ConfigTree& tree)
{
    if (!settings.voice.empty())
        return ascii_lower(settings.voice);
    if (settings.language.empty() || locale_speaks(request_locale, settings.language))
        return request_voice;
    // An empty answer means no voice was found for the language; the request's voice then reads
    // the words.
    const std::string chosen = voice_of_language(tree, settings.language);
    return chosen.empty() ? request_voice : ascii_lower(chosen);
}

} // namespace

// What is kept for the run being rendered: made by start_run, used phrase by phrase, and dropped
// when no phrase is left. Its label indices count from the start of the run, not of the phrase.
struct MarkupRenderer::RunState {
    const Synthesizer* synthesizer = nullptr;
    std::unique_ptr<PhraseSource> phrases;
    MarkupPlan plan;
    // The request's contour over all the run's states.
    EmotionProfile contour;
    std::size_t label_count = 0;
    // The first label not yet rendered; render_phrase moves it on.
    std::size_t first_label = 0;
    bool process_given_back = false;
    // The silence of the breaks before each label (at label_count: after the last).
    std::vector<std::uint32_t> break_milliseconds;
    // The run's marks as (label, name), in order.
    std::vector<std::pair<std::size_t, std::string>> marks;
};

MarkupRenderer::MarkupRenderer(const SpeechRequest& request, const RenderSettings& settings,
                               SpeechServices& services)
    : request_(request), services_(services)
{
    SelectedVoice selected = choose_voice(request, settings, services);
    voice_ = selected.name;
    synthesizers_.emplace(voice_, std::move(selected.synthesizer));
    ConfigTree tree;
    try {
        tree = read_configuration(settings.config_path);
    } catch (const std::exception&) {
        // Just read by the selection; an edit since leaves languages without voices.
    }
    const std::string locale = voice_locale(tree, voice_);
    runs_ = split_voice_runs(*request.markup, [&](const SpanSettings& span) {
        return voice_of_settings(span, voice_, locale, tree);
    });
    // Choosing all the voices here makes an unavailable one fail before any piece is given. Runs
    // with the same voice share one synthesizer.
    for (const VoiceRun& run : runs_) {
        if (!synthesizers_.contains(run.voice))
            synthesizers_.emplace(run.voice, choose_named_voice(run.voice, settings, services).synthesizer);
    }
}

// Defined here because destroying the unique_ptr needs the complete RunState, which the header
// only declares.
MarkupRenderer::~MarkupRenderer() = default;

// Analyses the run's words, then lays the plan, contour, breaks and marks over its labels.
// Requires run_ to be a valid index.
void MarkupRenderer::start_run()
{
    const SpokenMarkup& markup = *request_.markup;
    const VoiceRun& run = runs_[run_];
    auto state = std::make_unique<RunState>();
    // A map leaves its elements in place, so this pointer holds as long as the renderer does.
    state->synthesizer = &synthesizers_.at(run.voice);
    const Voice& voice = state->synthesizer->voice();
    std::vector<int> tokens;
    // A run may consist of breaks or marks alone; it then has no phrase source and its label count
    // stays 0.
    if (run.end > run.begin) {
        state->phrases = services_.transcriber.phrases(voice, markup.text.substr(run.begin, run.end - run.begin),
                                                       SegmentTokens::ask, run_pronunciations(markup, run));
        state->label_count = state->phrases->label_count();
        tokens = state->phrases->segment_tokens();
    }
    state->plan = plan_markup(markup, run, tokens, state->label_count);
    // Sized for the whole run, so that the contour runs on across phrases: 10 labels of 5 states
    // make 50 states.
    state->contour = request_profile(request_, voice, state->label_count * voice.engine().get().ms.num_states);
    // The extra entry takes breaks after the last label. Breaks that fall at the same label add
    // up: 200 ms and 300 ms give 500 ms.
    state->break_milliseconds.assign(state->label_count + 1, 0);
    for (std::size_t i = 0; i < run.breaks.size(); ++i)
        state->break_milliseconds[state->plan.break_labels[i]] += markup.breaks[run.breaks[i]].milliseconds;
    for (std::size_t i = 0; i < run.marks.size(); ++i)
        state->marks.emplace_back(state->plan.mark_labels[i], markup.marks[run.marks[i]].name);
    // Set last, so a failure above leaves no half-built run behind.
    current_ = std::move(state);
}

std::optional<MarkupPiece> MarkupRenderer::next()
{
    while (true) {
        if (!current_) {
            if (run_ == runs_.size())
                return std::nullopt;
            start_run();
        }
        RunState& run = *current_;
        // Once the run's first phrase is out, the rest of its labels come at once and the
        // process goes back, so that a slowly read answer holds no Festival process.
        if (run.first_label > 0 && !run.process_given_back) {
            // The new source is built from the old one before the assignment destroys the old one.
            run.phrases = remaining_phrases(*run.phrases);
            run.process_given_back = true;
        }
        // Stays empty when the run's labels are used up or it never had any, and that ends the run
        // below.
        std::string phrase;
        if (run.label_count > 0 && run.first_label < run.label_count)
            phrase = run.phrases->next_phrase();
        if (phrase.empty()) {
            // A run without words still has its breaks' silence and its marks.
            const bool wordless = run.label_count == 0;
            std::optional<MarkupPiece> piece;
            // Without labels the break table has a single entry, at index 0, which holds all of
            // the run's silence.
            if (wordless && (!run.marks.empty() || run.break_milliseconds[0] > 0)) {
                piece.emplace();
                piece->samples.assign(static_cast<std::size_t>(std::llround(
                                          run.break_milliseconds[0] * request_.sampling_rate / milliseconds_per_second)),
                                      0);
                // There is no label to count this silence under, so it is handed on as leading
                // silence, and the run's marks stand at its end.
                piece->leading_silence = piece->samples.size();
                for (const auto& mark : run.marks)
                    piece->marks.emplace_back(mark.second, piece->samples.size());
            }
            // The run is closed before returning, so the next call goes on with the following one.
            // A run with nothing to deliver falls through to it at once.
            current_.reset();
            ++run_;
            if (piece)
                return piece;
            continue;
        }
        return render_phrase(phrase);
    }
}

// Renders one phrase of the current run in two stages: the label audio is joined with the break
// silence at the voice's rate while the label starts are noted, then the joined audio is resampled
// and the starts are converted with it.
MarkupPiece MarkupRenderer::render_phrase(const std::string& phrase)
{
    RunState& run = *current_;
    const Synthesizer& synthesizer = *run.synthesizer;
    const Voice& voice = synthesizer.voice();
    const std::size_t first = run.first_label;
    // Capped at the labels the run still has, so that indices into the plan and the break table
    // stay in range.
    const std::size_t count = std::min(label_lines(phrase), run.label_count - first);
    const std::span<const LabelProsody> run_labels(run.plan.labels);
    // New cursors on each call mean that no position carries over from one category lookup to the
    // next.
    const CategoryProfile category_profile = [&voice](const std::string& category, std::size_t state_count) {
        EmotionCursors fresh;
        return select_emotion_profile(voice.emotions(), fresh, category_emotion_request(category), state_count);
    };
    // The profile passed here is empty because the run's contour is applied to the states together
    // with the markup, in the second callback.
    RenderedUtterance rendered = synthesizer.render_labels(
        phrase, [](std::size_t) { return EmotionProfile{}; },
        [&](HTS_SStreamSet& states) {
            apply_markup_to_states(states, run_labels, first, run.contour, category_profile);
        });
    // Done before silence is inserted, while the label frame counts still match the samples.
    apply_label_volume(rendered.samples, rendered.label_frames, rendered.frame_period, run_labels.subspan(first, count));

    // The piece at the voice's rate with the breaks' silence, in whole frames, before
    // their labels; `starts[i]` where label first + i begins, after its silence.
    const int rate = synthesizer.sampling_rate();
    // Prevents a division by zero below when no frame period is reported.
    const std::size_t frame = std::max<std::size_t>(rendered.frame_period, 1);
    // Rounds a break to whole frames: 101 ms at 48000 Hz is 4848 samples, or 20.2 frames of 240,
    // and becomes 20 frames or 4800 samples.
    const auto silence = [&](std::size_t label) {
        const double samples = run.break_milliseconds[label] * rate / milliseconds_per_second;
        return static_cast<std::size_t>(std::lround(samples / static_cast<double>(frame))) * frame;
    };
    const bool last = first + count == run.label_count;
    std::vector<std::int16_t> samples;
    std::vector<std::size_t> starts;
    std::size_t from = 0;
    for (std::size_t i = 0; i < count; ++i) {
        samples.insert(samples.end(), silence(first + i), 0);
        starts.push_back(samples.size());
        // The last label, or one without a frame count, takes all the samples left, so none are
        // lost; the others are capped at what remains.
        const std::size_t length = i + 1 == count || i >= rendered.label_frames.size()
                                       ? rendered.samples.size() - from
                                       : std::min(rendered.label_frames[i] * frame, rendered.samples.size() - from);
        samples.insert(samples.end(), rendered.samples.begin() + static_cast<std::ptrdiff_t>(from),
                       rendered.samples.begin() + static_cast<std::ptrdiff_t>(from + length));
        from += length;
    }
    if (last)
        samples.insert(samples.end(), silence(run.label_count), 0);
    // The end position also keeps the list non-empty for a piece without labels, which
    // starts.front() below relies on.
    starts.push_back(samples.size());

    MarkupPiece piece;
    const int answer_rate = request_.sampling_rate;
    piece.samples = resample(samples, rate, answer_rate);
    const std::size_t total = piece.samples.size();
    piece.leading_silence = at_answer_rate(starts.front(), rate, answer_rate, total);
    for (std::size_t i = 0; i < count; ++i) {
        // Subtracting converted positions, instead of converting each length, makes the leading
        // silence and the label lengths add up to the total. Three labels of 100 samples at a
        // third of the rate start at 0, 33 and 67 and get 33, 34 and 33 of 100.
        const std::size_t end = i + 1 == count ? total : at_answer_rate(starts[i + 1], rate, answer_rate, total);
        piece.label_samples.push_back(end - at_answer_rate(starts[i], rate, answer_rate, total));
    }
    // A mark stands where its label begins, after the break's silence. Marks planned past the last
    // label go to the end of the run's last piece.
    for (const auto& [label, name] : run.marks) {
        if (label >= first && label < first + count)
            piece.marks.emplace_back(name, at_answer_rate(starts[label - first], rate, answer_rate, total));
        else if (last && label >= first + count)
            piece.marks.emplace_back(name, total);
    }
    piece.labels = phrase;
    // Moved on last, since the plan, break and mark lookups above count from the old value.
    run.first_label += count;
    return piece;
}

RenderedSpeech render_markup_speech(const SpeechRequest& request, const RenderSettings& settings,
                                    SpeechServices& services)
{
    // Built outside the try block, so errors from choosing voices reach the caller unchanged.
    MarkupRenderer renderer(request, settings, services);
    RenderedSpeech speech;
    speech.voice = renderer.voice();
    speech.sampling_rate = request.sampling_rate;
    RenderedUtterance& whole = speech.utterance;
    // With a period of one sample, label_frames holds sample counts, and labels from voices with
    // different frame periods fit one scale.
    whole.frame_period = 1;
    try {
        // Silence owed to the label before the first one.
        std::size_t owed = 0;
        for (std::optional<MarkupPiece> piece = renderer.next(); piece; piece = renderer.next()) {
            // The piece's samples are not yet appended, so the current size is where the piece
            // begins.
            for (auto& [name, sample] : piece->marks)
                speech.marks.emplace_back(std::move(name), whole.samples.size() + sample);
            // Silence before the very first label has no label to extend and is carried forward:
            // 800 samples owed and a first label of 1600 give 2400.
            if (whole.label_frames.empty())
                owed += piece->leading_silence;
            else
                whole.label_frames.back() += piece->leading_silence;
            for (const std::size_t samples : piece->label_samples) {
                whole.label_frames.push_back(samples + owed);
                owed = 0;
            }
            whole.samples.insert(whole.samples.end(), piece->samples.begin(), piece->samples.end());
            speech.labels += piece->labels;
        }
    } catch (const std::exception& error) {
        throw rendering_failure(error);
    }
    return speech;
}

} // namespace tts
