#include "http/speech_rendering.h"

#include "audio/wave_file.h"
#include "http/http_error.h"
#include "markup/markup_plan.h"
#include "speech/speech_request.h"
#include "synthesis/emotion_request.h"
#include "transcription/festival_pipe.h"
#include "transcription/phrase_source.h"

#include <cmath>

namespace tts {
namespace {

using boost::beast::http::status;

EmotionProfile explicit_profile(const Prosody& prosody)
{
    EmotionProfile profile;
    profile.f0_start = prosody.f0_start;
    profile.f0_finish = prosody.f0_finish;
    profile.speed_start = prosody.speed_start;
    profile.speed_finish = prosody.speed_finish;
    return profile;
}

constexpr double milliseconds_per_second = 1000.0;

// The samples before label `label`.
std::size_t label_start(const RenderedUtterance& utterance, std::size_t label)
{
    std::size_t frames = 0;
    for (std::size_t i = 0; i < label && i < utterance.label_frames.size(); ++i)
        frames += utterance.label_frames[i];
    return frames * utterance.frame_period;
}

// Silence of each break before its label, as whole frames added to the label before it
// (to the first label for a break before it), so that label times stay those of the audio.
void insert_breaks(RenderedUtterance& utterance, const SpokenMarkup& markup, const MarkupPlan& plan,
                   int sampling_rate)
{
    if (utterance.label_frames.empty() || utterance.frame_period == 0)
        return;
    std::vector<std::size_t> added(utterance.label_frames.size() + 1, 0);
    for (std::size_t i = 0; i < markup.breaks.size(); ++i) {
        const double samples = markup.breaks[i].milliseconds * sampling_rate / milliseconds_per_second;
        added[plan.break_labels[i]] += static_cast<std::size_t>(std::lround(samples / utterance.frame_period));
    }
    std::vector<std::int16_t> samples;
    std::size_t from = 0;
    for (std::size_t label = 0; label <= utterance.label_frames.size(); ++label) {
        const std::size_t to = std::min(utterance.samples.size(), from + (label < utterance.label_frames.size()
                                                                               ? utterance.label_frames[label] *
                                                                                     utterance.frame_period
                                                                               : utterance.samples.size()));
        samples.insert(samples.end(), added[label] * utterance.frame_period, 0);
        samples.insert(samples.end(), utterance.samples.begin() + static_cast<std::ptrdiff_t>(from),
                       utterance.samples.begin() + static_cast<std::ptrdiff_t>(to));
        from = to;
        const std::size_t owner = label == 0 ? 0 : label - 1;
        utterance.label_frames[std::min(owner, utterance.label_frames.size() - 1)] += added[label];
    }
    utterance.samples = std::move(samples);
}

// Renders a marked-up text as one utterance: the request's contour for the whole, the
// markup's prosody on the states of its words, then volumes, breaks and marks.
void render_markup(Synthesizer& synthesizer, const SpeechRequest& request, SpeechServices& services,
                   RenderedSpeech& speech)
{
    const SpokenMarkup& markup = *request.markup;
    std::vector<int> tokens;
    {
        const std::unique_ptr<PhraseSource> phrases =
            services.transcriber.phrases(synthesizer.voice(), request.text, SegmentTokens::ask);
        for (std::string phrase = phrases->next_phrase(); !phrase.empty(); phrase = phrases->next_phrase())
            speech.labels += phrase;
        tokens = phrases->segment_tokens();
    }
    const MarkupPlan plan = plan_markup(markup, tokens, label_lines(speech.labels));
    EmotionProfile profile;
    if (request.prosody)
        profile = explicit_profile(*request.prosody);
    ProfileChooser choose = [&](std::size_t state_count) {
        if (request.prosody)
            return profile;
        EmotionCursors fresh;
        return select_emotion_profile(synthesizer.voice().emotions(), fresh, request.emotion, state_count);
    };
    const CategoryProfile category_profile = [&](const std::string& category, std::size_t state_count) {
        EmotionCursors fresh;
        return select_emotion_profile(synthesizer.voice().emotions(), fresh, category_emotion_request(category),
                                      state_count);
    };
    speech.utterance = synthesizer.render_labels(speech.labels, choose, [&](HTS_SStreamSet& states) {
        apply_label_prosody(states, plan.labels);
        apply_label_emotions(states, plan.labels, category_profile);
    });
    RenderedUtterance& utterance = speech.utterance;
    apply_label_volume(utterance.samples, utterance.label_frames, utterance.frame_period, plan.labels);
    insert_breaks(utterance, markup, plan, speech.sampling_rate);
    for (std::size_t i = 0; i < markup.marks.size(); ++i)
        speech.marks.emplace_back(markup.marks[i].name,
                                  std::min(label_start(utterance, plan.mark_labels[i]), utterance.samples.size()));
}

} // namespace

SelectedVoice select_checked_voice(const SpeechRequest& request, const HttpSettings& settings,
                                   SpeechServices& services)
{
    std::optional<SelectedVoice> selected;
    try {
        selected.emplace(select_voice(settings.config_path, request.voice, settings.default_voice, services));
    } catch (const VoiceSelectionError& error) {
        const bool server_side = error.what() == cannot_open_configuration_text;
        throw HttpError(server_side ? status::internal_server_error : status::bad_request, error.what());
    }
    if (std::optional<std::string> problem = text_problem(request.emotion, request.text))
        throw HttpError(status::bad_request, failure_text(std::move(*problem)));
    return std::move(*selected);
}

HttpError rendering_failure(const std::exception& error)
{
    const bool unreadable_text = dynamic_cast<const FestivalTextError*>(&error) != nullptr;
    return HttpError(unreadable_text ? status::bad_request : status::internal_server_error,
                     failure_text(error.what()));
}

RenderedSpeech render_speech(const SpeechRequest& request, const HttpSettings& settings,
                             SpeechServices& services)
{
    SelectedVoice selected = select_checked_voice(request, settings, services);
    RenderedSpeech speech;
    speech.voice = selected.name;
    speech.sampling_rate = selected.synthesizer.sampling_rate();
    try {
        Synthesizer& synthesizer = selected.synthesizer;
        if (request.markup) {
            render_markup(synthesizer, request, services, speech);
            return speech;
        }
        speech.labels = services.transcriber.transcribe(synthesizer.voice(), request.text);
        if (request.prosody) {
            const EmotionProfile profile = explicit_profile(*request.prosody);
            speech.utterance = synthesizer.render_labels(speech.labels, [&profile](std::size_t) { return profile; });
        } else {
            speech.utterance = synthesizer.synthesize_labels(speech.labels, request.emotion);
        }
    } catch (const std::exception& error) {
        throw rendering_failure(error);
    }
    return speech;
}

std::string speech_wave_file(RenderedSpeech speech, const SpeechRequest& request)
{
    // A file without samples says the rate of every other answer rather than the voice's.
    const int rate = speech.utterance.samples.empty() ? answer_sampling_rate : speech.sampling_rate;
    try {
        return encode_wave_file(std::move(speech.utterance.samples), rate, request.text, request.emotion);
    } catch (const std::exception& error) {
        throw HttpError(status::internal_server_error, failure_text(error.what()));
    }
}

} // namespace tts
