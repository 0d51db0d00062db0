#include "markup/markup_plan.h"

#include "audio/sample_clipping.h"
#include "markup/emotion_categories.h"
#include "markup/markup_values.h"
#include "synthesis/prosody_contour.h"

#include <algorithm>
#include <cmath>

namespace tts {
namespace {

constexpr std::size_t log_f0_stream = 1;
constexpr double lowest_hertz = 10.0;

// Where each blank-separated token of `text` starts.
std::vector<std::size_t> token_starts(const std::string& text)
{
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] != ' ' && (i == 0 || text[i - 1] == ' '))
            starts.push_back(i);
    return starts;
}

// The first token starting at or after `offset` (the token count when none does).
std::size_t token_at_or_after(const std::vector<std::size_t>& starts, std::size_t offset)
{
    return static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), offset) - starts.begin());
}

// The first label said for token `token` or a later one; `tokens.size()` when none is.
std::size_t label_of_token(const std::vector<int>& tokens, std::size_t token)
{
    for (std::size_t label = 0; label < tokens.size(); ++label)
        if (tokens[label] >= 0 && static_cast<std::size_t>(tokens[label]) >= token)
            return label;
    return tokens.size();
}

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
    if (settings.contour && !settings.contour->points.empty()) {
        const PitchContour& contour = *settings.contour;
        const double width = static_cast<double>(contour.end - contour.begin);
        const double position = width > 0.0 ? static_cast<double>(offset - std::min(offset, contour.begin)) / width : 0.0;
        prosody.pitch = combine_pitch(prosody.pitch, contour_pitch(contour, std::clamp(position, 0.0, 1.0)));
    }
    return prosody;
}

} // namespace

MarkupPlan plan_markup(const SpokenMarkup& markup, const std::vector<int>& label_tokens, std::size_t label_count)
{
    MarkupPlan plan;
    plan.labels.resize(label_count);
    const bool tokens_known = label_tokens.size() == label_count;
    const std::vector<std::size_t> starts = token_starts(markup.text);
    auto label_before = [&](std::size_t offset) -> std::size_t {
        if (!tokens_known)
            return offset == 0 ? 0 : label_count;
        return label_of_token(label_tokens, token_at_or_after(starts, offset));
    };
    for (const MarkupMark& mark : markup.marks)
        plan.mark_labels.push_back(label_before(mark.offset));
    for (const MarkupBreak& pause : markup.breaks)
        plan.break_labels.push_back(label_before(pause.offset));
    if (!tokens_known || starts.empty())
        return plan;
    for (std::size_t label = 0; label < label_count; ++label) {
        if (label_tokens[label] < 0)
            continue;
        const std::size_t token = std::min(static_cast<std::size_t>(label_tokens[label]), starts.size() - 1);
        plan.labels[label] = prosody_at(markup, starts[token]);
    }
    return plan;
}

void apply_label_prosody(HTS_SStreamSet& states, const std::vector<LabelProsody>& labels)
{
    if (states.nstate == 0)
        return;
    double** means = states.sstream[log_f0_stream].mean;
    std::size_t total = 0;
    for (std::size_t state = 0; state < states.total_state; ++state) {
        const std::size_t label = state / states.nstate;
        if (label < labels.size()) {
            const LabelProsody& prosody = labels[label];
            states.duration[state] = rescaled_duration(states.duration[state], 1.0 / prosody.rate, false);
            const double base = prosody.pitch.base_hz ? std::log(*prosody.pitch.base_hz) : means[state][0];
            double log_f0 = shifted_log_f0(base, prosody.pitch.semitones);
            if (prosody.pitch.hertz != 0.0)
                log_f0 = std::log(std::max(std::exp(log_f0) + prosody.pitch.hertz, lowest_hertz));
            means[state][0] = log_f0;
        }
        total += states.duration[state];
    }
    states.total_frame = total;
}

void apply_label_emotions(HTS_SStreamSet& states, const std::vector<LabelProsody>& labels,
                          const CategoryProfile& profile_of)
{
    const std::size_t per_label = states.nstate;
    double** means = states.sstream[log_f0_stream].mean;
    std::size_t first = 0;
    while (first < labels.size()) {
        std::size_t end = first + 1;
        while (end < labels.size() && labels[end].emotion == labels[first].emotion)
            ++end;
        if (labels[first].emotion) {
            const std::size_t begin_state = first * per_label;
            const std::size_t count = std::min(end * per_label, states.total_state) - std::min(begin_state, states.total_state);
            const EmotionProfile profile = profile_of(*labels[first].emotion, count);
            for (std::size_t i = 0; i < count; ++i) {
                const std::size_t state = begin_state + i;
                const bool extra = i < profile.random_bits.size() && profile.random_bits[i];
                const double factor = contour_value(profile.speed_start, profile.speed_finish, i, count);
                states.total_frame -= states.duration[state];
                states.duration[state] = rescaled_duration(states.duration[state], factor, extra);
                states.total_frame += states.duration[state];
                means[state][0] = shifted_log_f0(means[state][0], contour_value(profile.f0_start, profile.f0_finish, i, count));
            }
        }
        first = end;
    }
}

std::string category_emotion_request(const std::string& category)
{
    std::string name = "other";
    switch (emotion_class_of_category(category)) {
    case EmotionClass::positive: name = "happiness"; break;
    case EmotionClass::negative: name = "boredom"; break;
    case EmotionClass::neutral: name = "neutral"; break;
    case EmotionClass::other: break;
    }
    return "emo-start:" + name + ";emo-finish:" + name;
}

void apply_label_volume(std::vector<std::int16_t>& samples, const std::vector<std::size_t>& label_frames,
                        std::size_t frame_period, const std::vector<LabelProsody>& labels)
{
    std::size_t sample = 0;
    for (std::size_t label = 0; label < label_frames.size() && label < labels.size(); ++label) {
        const std::size_t end = std::min(samples.size(), sample + label_frames[label] * frame_period);
        const double volume = labels[label].volume;
        if (volume != 1.0)
            for (std::size_t i = sample; i < end; ++i)
                samples[i] = clip_to_sample(samples[i] * volume);
        sample = end;
    }
}

} // namespace tts
