/*
 * Turns the settings a markup gives its text into per-label prosody and applies them in place,
 * first to the engine's state durations and log-F0 means, then to the finished samples.
 * plan_markup leads from a label to its token, from the token to a byte offset, and from there to
 * the settings that hold at that offset. apply_markup_to_states takes the planned labels through
 * three passes, each working on what the pass before left. Volume has no part in those passes:
 * apply_label_volume scales samples, so it needs the frame count of each label as rendered.
 */
#include "markup/markup_plan.h"

#include "audio/sample_clipping.h"
#include "markup/emotion_categories.h"
#include "markup/markup_values.h"
#include "synthesis/emotion_request.h"
#include "synthesis/prosody_contour.h"

#include <algorithm>
#include <cmath>

namespace tts {
namespace {

constexpr std::size_t log_f0_stream = 1;
// Floor for a pitch moved by hertz, so that the logarithm gets a positive number.
constexpr double lowest_hertz = 10.0;

// The first token starting at or after `offset` (the token count when none does).
std::size_t token_at_or_after(const std::vector<std::size_t>& starts, std::size_t offset)
{
    // The binary search needs `starts` in ascending order. With starts 0, 6 and 12, offset 6 gives
    // token 1, offset 7 gives token 2 and offset 13 gives 3, the count.
    return static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), offset) - starts.begin());
}

// The first label said for token `token` or a later one; `tokens.size()` when none is.
std::size_t label_of_token(const std::vector<int>& tokens, std::size_t token)
{
    // Pauses carry -1 and are stepped over, and a token without labels gives way to the next that
    // has some: for tokens -1, 0, 0, -1, 2, token 1 gives label 4.
    for (std::size_t label = 0; label < tokens.size(); ++label)
        if (tokens[label] >= 0 && static_cast<std::size_t>(tokens[label]) >= token)
            return label;
    return tokens.size();
}

// Needs at least one point, which prosody_at checks first. Before the first point and after the
// last the pitch stays that of the end point.
MarkupPitch contour_pitch(const PitchContour& contour, double position)
{
    const auto& points = contour.points;
    if (position <= points.front().position)
        return points.front().pitch;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const ContourPoint& left = points[i - 1];
        const ContourPoint& right = points[i];
        if (position > right.position)
            continue;
        const double width = right.position - left.position;
        // The earlier points all lie before `position` here, so t is above 0 and at most 1.
        // Between +0st at 20% and +4st at 60%, position 40% gives t = 0.5 and +2st.
        const double t = width > 0.0 ? (position - left.position) / width : 1.0;
        MarkupPitch pitch = right.pitch.base_hz ? right.pitch : left.pitch;
        pitch.semitones = left.pitch.semitones + t * (right.pitch.semitones - left.pitch.semitones);
        pitch.hertz = left.pitch.hertz + t * (right.pitch.hertz - left.pitch.hertz);
        return pitch;
    }
    return points.back().pitch;
}

LabelProsody prosody_at(const SpokenMarkup& markup, std::size_t offset)
{
    const SpanSettings& settings = settings_at(markup, offset);
    LabelProsody prosody{settings.rate, settings.pitch, settings.volume, settings.emotion};
    const bool emotion = settings.emotion.has_value();
    // An emotion marks both rate and pitch, which keeps the request's contour from being laid
    // under the category's own. A rate written as 1 looks the same as none and stays unmarked.
    prosody.rate_marked = emotion || settings.rate != 1.0;
    prosody.pitch_marked = emotion || settings.pitch != MarkupPitch{} || settings.contour.has_value();
    if (settings.contour && !settings.contour->points.empty()) {
        const PitchContour& contour = *settings.contour;
        const double width = static_cast<double>(contour.end - contour.begin);
        // The inner min keeps the unsigned subtraction from wrapping when the offset lies before
        // the contour. For a contour over bytes 10 to 30, a word at 15 gives 0.25.
        const double position = width > 0.0 ? static_cast<double>(offset - std::min(offset, contour.begin)) / width : 0.0;
        prosody.pitch = combine_pitch(prosody.pitch, contour_pitch(contour, std::clamp(position, 0.0, 1.0)));
    }
    return prosody;
}

} // namespace

MarkupPlan plan_markup(const SpokenMarkup& markup, const VoiceRun& run, const std::vector<int>& label_tokens,
                       std::size_t label_count)
{
    MarkupPlan plan;
    plan.labels.resize(label_count);
    const bool tokens_known = label_tokens.size() == label_count;
    const std::vector<std::size_t> starts = token_starts(markup.text);
    // The run's tokens are those of the markup's text from first_token on.
    std::vector<int> tokens(label_tokens);
    // Pauses keep their -1. With first_token 5, token 2 of the run becomes token 7 of the markup's
    // text.
    for (int& token : tokens)
        if (token >= 0)
            token += static_cast<int>(run.first_token);
    auto label_before = [&](std::size_t offset) -> std::size_t {
        const std::size_t token = token_at_or_after(starts, offset);
        if (!tokens_known)
            return token <= run.first_token ? 0 : label_count;
        return label_of_token(tokens, token);
    };
    for (const std::size_t mark : run.marks)
        plan.mark_labels.push_back(label_before(markup.marks[mark].offset));
    for (const std::size_t pause : run.breaks)
        plan.break_labels.push_back(label_before(markup.breaks[pause].offset));
    // Marks and breaks are already placed by now, so they survive this return. A text without
    // tokens must leave here, since starts.size() - 1 below would wrap around.
    if (!tokens_known || starts.empty())
        return plan;
    for (std::size_t label = 0; label < label_count; ++label) {
        // A pause keeps the defaults: the request's contour still reaches it, and having no
        // emotion it ends a stretch of labels that share one.
        if (tokens[label] < 0)
            continue;
        const std::size_t token = std::min(static_cast<std::size_t>(tokens[label]), starts.size() - 1);
        plan.labels[label] = prosody_at(markup, starts[token]);
    }
    return plan;
}

namespace {

// Sets a state's duration, keeping total_frame the sum of the durations.
void set_duration(HTS_SStreamSet& states, std::size_t state, std::size_t frames)
{
    // The old duration must be subtracted before it is overwritten: a total of 100 with a state
    // going from 5 to 8 frames becomes 103.
    states.total_frame = states.total_frame - states.duration[state] + frames;
    states.duration[state] = frames;
}

// The request's contour where the markup leaves rate or pitch unset.
void apply_request_contour(HTS_SStreamSet& states, std::span<const LabelProsody> run_labels, std::size_t first_label,
                           const EmotionProfile& request)
{
    const std::size_t per_label = states.nstate;
    // Contour positions count the states of the whole run, not of this piece. With 5 states per
    // label and 10 labels, a piece from label 4 on starts at index 20 of 50, so separately
    // rendered pieces join on one curve.
    const std::size_t total = run_labels.size() * per_label;
    const std::size_t first_state = first_label * per_label;
    double** means = states.sstream[log_f0_stream].mean;
    for (std::size_t state = 0; state < states.total_state; ++state) {
        const std::size_t label = first_label + state / per_label;
        if (label >= run_labels.size())
            break;
        const std::size_t index = first_state + state;
        if (!run_labels[label].rate_marked) {
            const bool extra = index < request.random_bits.size() && request.random_bits[index];
            const double factor = contour_value(request.speed_start, request.speed_finish, index, total);
            set_duration(states, state, rescaled_duration(states.duration[state], factor, extra));
        }
        if (!run_labels[label].pitch_marked)
            means[state][0] = shifted_log_f0(means[state][0],
                                             contour_value(request.f0_start, request.f0_finish, index, total));
    }
}

// Each label's own rate and pitch.
void apply_label_prosody(HTS_SStreamSet& states, std::span<const LabelProsody> labels)
{
    double** means = states.sstream[log_f0_stream].mean;
    for (std::size_t state = 0; state < states.total_state; ++state) {
        const std::size_t label = state / states.nstate;
        if (label >= labels.size())
            break;
        const LabelProsody& prosody = labels[label];
        // Durations scale by the inverse of the rate, so rate 2 gives factor 0.5; the rate must
        // not be zero.
        set_duration(states, state, rescaled_duration(states.duration[state], 1.0 / prosody.rate, false));
        // An absolute base replaces the mean the state had, so the label's states all start from
        // the same value, for 180 Hz about 5.19.
        const double base = prosody.pitch.base_hz ? std::log(*prosody.pitch.base_hz) : means[state][0];
        double log_f0 = shifted_log_f0(base, prosody.pitch.semitones);
        // Hertz cannot be added to a logarithm, so the value goes to hertz and back, after the
        // semitones. 100 Hz moved by -95 Hz would be 5 and is raised to 10.
        if (prosody.pitch.hertz != 0.0)
            log_f0 = std::log(std::max(std::exp(log_f0) + prosody.pitch.hertz, lowest_hertz));
        means[state][0] = log_f0;
    }
}

// The contour of each emotion category over its neighbouring labels of the whole run.
void apply_label_emotions(HTS_SStreamSet& states, std::span<const LabelProsody> run_labels, std::size_t first_label,
                          const CategoryProfile& profile_of)
{
    const std::size_t per_label = states.nstate;
    const std::size_t piece_end = std::min(run_labels.size(), first_label + states.total_state / per_label);
    double** means = states.sstream[log_f0_stream].mean;
    std::size_t label = first_label;
    while (label < piece_end) {
        const std::optional<std::string>& emotion = run_labels[label].emotion;
        // The search goes back past the piece's first label, because the contour starts where the
        // emotion does, perhaps in an earlier piece.
        std::size_t begin = label;
        while (begin > 0 && run_labels[begin - 1].emotion == emotion)
            --begin;
        std::size_t end = label + 1;
        while (end < run_labels.size() && run_labels[end].emotion == emotion)
            ++end;
        if (emotion) {
            const std::size_t count = (end - begin) * per_label;
            // Each piece asks for the profile anew, so pieces sharing a stretch fit together when
            // equal arguments bring equal profiles. For labels 3 to 6 with 5 states each, the
            // count is 20, and a piece from label 5 starts at index 10.
            const EmotionProfile profile = profile_of(*emotion, count);
            for (std::size_t run_label = label; run_label < std::min(end, piece_end); ++run_label) {
                for (std::size_t k = 0; k < per_label; ++k) {
                    const std::size_t state = (run_label - first_label) * per_label + k;
                    const std::size_t index = (run_label - begin) * per_label + k;
                    const bool extra = index < profile.random_bits.size() && profile.random_bits[index];
                    const double factor = contour_value(profile.speed_start, profile.speed_finish, index, count);
                    set_duration(states, state, rescaled_duration(states.duration[state], factor, extra));
                    means[state][0] =
                        shifted_log_f0(means[state][0], contour_value(profile.f0_start, profile.f0_finish, index, count));
                }
            }
        }
        // `end` is at least label + 1, so the loop moves on even over labels without an emotion.
        label = std::min(end, piece_end);
    }
}

} // namespace

void apply_markup_to_states(HTS_SStreamSet& states, std::span<const LabelProsody> run_labels, std::size_t first_label,
                            const EmotionProfile& request, const CategoryProfile& profile_of)
{
    // Later steps divide by nstate and take a subspan from first_label, which must not lie beyond
    // the labels.
    if (states.nstate == 0 || first_label >= run_labels.size())
        return;
    // The order matters: an absolute base in the second pass overwrites the mean, so an emotion's
    // pitch shift applied earlier would be lost.
    apply_request_contour(states, run_labels, first_label, request);
    apply_label_prosody(states, run_labels.subspan(first_label));
    apply_label_emotions(states, run_labels, first_label, profile_of);
}

std::string category_emotion_request(const std::string& category)
{
    return steady_emotion_request(emotion_class_of_category(category));
}

void apply_label_volume(std::vector<std::int16_t>& samples, const std::vector<std::size_t>& label_frames,
                        std::size_t frame_period, std::span<const LabelProsody> labels)
{
    std::size_t sample = 0;
    for (std::size_t label = 0; label < label_frames.size() && label < labels.size(); ++label) {
        // `sample` must advance over labels of volume 1 too, or later volumes would fall on the
        // wrong samples. The min stops at the buffer's end when the frames reach past it.
        const std::size_t end = std::min(samples.size(), sample + label_frames[label] * frame_period);
        const double volume = labels[label].volume;
        if (volume != 1.0)
            for (std::size_t i = sample; i < end; ++i)
                samples[i] = clip_to_sample(samples[i] * volume);
        sample = end;
    }
}

} // namespace tts
