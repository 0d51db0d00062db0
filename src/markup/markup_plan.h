#pragma once
// How a marked-up text applies to the labels Festival made of it, given the token of the
// text each label was said for: the rate, pitch and volume of each label, and the label
// each mark and break stands before. Prosody changes the states of one utterance, so the
// intonation of a sentence stays whole across its marked-up parts.

#include "markup/spoken_markup.h"
#include "synthesis/emotion_profile.h"

#include <HTS_engine.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tts {

struct LabelProsody {
    double rate = 1.0;
    // The span's pitch with its contour's value at the label's word.
    MarkupPitch pitch;
    double volume = 1.0;
    // The EmotionML category of the label's word, if any.
    std::optional<std::string> emotion;
};

struct MarkupPlan {
    // One per label.
    std::vector<LabelProsody> labels;
    // Per mark and per break of the markup, in their order: the label they stand before,
    // the first label of the first word at or after their place; the label count when no
    // word follows.
    std::vector<std::size_t> mark_labels;
    std::vector<std::size_t> break_labels;
};

// `label_tokens`: for each label, the index of the blank-separated token of markup.text
// it was said for, -1 for a pause. Without tokens (a transcription that cannot tell) every
// label keeps the defaults and marks and breaks stand before the first label when nothing
// precedes them, else after the last.
MarkupPlan plan_markup(const SpokenMarkup& markup, const std::vector<int>& label_tokens, std::size_t label_count);

// Divides each state's duration by its label's rate (at least one frame) and moves its
// log-F0 mean to its label's pitch. `states.nstate` states per label.
void apply_label_prosody(HTS_SStreamSet& states, const std::vector<LabelProsody>& labels);

// Gives the emotion contour of `state_count` states for an EmotionML category.
using CategoryProfile = std::function<EmotionProfile(const std::string& category, std::size_t state_count)>;

// Applies to each run of neighbouring labels with the same emotion category the contour
// `profile_of` gives for the run's states: durations scaled (and lengthened where its
// random bits are set) and log F0 shifted, from the run's start to its end.
void apply_label_emotions(HTS_SStreamSet& states, const std::vector<LabelProsody>& labels,
                          const CategoryProfile& profile_of);

// The emotion request ("emo-start:<class>;emo-finish:<class>") that asks a voice for the
// profile of an EmotionML category, with the usual fallbacks.
std::string category_emotion_request(const std::string& category);

// Scales the samples of each label (label_frames[i] * frame_period samples) by its volume.
void apply_label_volume(std::vector<std::int16_t>& samples, const std::vector<std::size_t>& label_frames,
                        std::size_t frame_period, const std::vector<LabelProsody>& labels);

} // namespace tts
