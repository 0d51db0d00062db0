#pragma once
// How a marked-up text applies to the labels Festival made of it, given the token of the
// text each label was said for: the rate, pitch and volume of each label, and the label
// each mark and break stands before. Prosody changes the states of one utterance, so the
// intonation of a sentence stays whole across its marked-up parts.

#include "markup/spoken_markup.h"
#include "markup/voice_runs.h"
#include "synthesis/emotion_profile.h"

#include <HTS_engine.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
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
    // Whether the markup sets the label's speaking rate (a rate other than the voice's
    // own, or an emotion) or its pitch (a pitch, a contour or an emotion): the request's
    // own contour applies to what the markup leaves unset.
    bool rate_marked = false;
    bool pitch_marked = false;
};

struct MarkupPlan {
    // One per label.
    std::vector<LabelProsody> labels;
    // Per mark and per break of the run, in the run's order: the label they stand
    // before, the first label of the first word at or after their place; the label count
    // when no word of the run follows.
    std::vector<std::size_t> mark_labels;
    std::vector<std::size_t> break_labels;
};

// The plan of `run` of `markup`, whose text Festival made `label_count` labels of.
// `label_tokens`: for each label, the index of the blank-separated token of the run's
// text it was said for, -1 for a pause. Without tokens (a transcription that cannot
// tell) every label keeps the defaults and marks and breaks stand before the first label
// when they stand before the run's first word, else after the last.
MarkupPlan plan_markup(const SpokenMarkup& markup, const VoiceRun& run, const std::vector<int>& label_tokens,
                       std::size_t label_count);

// Changes the states of labels [first_label, first_label + n) of `run_labels` (the labels
// of one analysed text), rendered on their own (`states.nstate` states per label, n
// labels): `request`, the contour of the request chosen for all the states of the run,
// where the markup leaves rate or pitch unset, with the values and random bits it has at
// those states in the whole run; then each label's rate (durations divided by it, at
// least one frame) and pitch (its log-F0 mean moved); then, over each run of neighbouring
// labels with the same emotion category (which may reach beyond the piece), the contour
// `profile_of` gives for all that run's states, here too with the values it has at the
// piece's states. total_frame stays the sum of the durations.
using CategoryProfile = std::function<EmotionProfile(const std::string& category, std::size_t state_count)>;
void apply_markup_to_states(HTS_SStreamSet& states, std::span<const LabelProsody> run_labels, std::size_t first_label,
                            const EmotionProfile& request, const CategoryProfile& profile_of);

// The emotion request ("emo-start:<class>;emo-finish:<class>") that asks a voice for the
// profile of an EmotionML category, with the usual fallbacks.
std::string category_emotion_request(const std::string& category);

// Scales the samples of each label (label_frames[i] * frame_period samples) by its volume.
void apply_label_volume(std::vector<std::int16_t>& samples, const std::vector<std::size_t>& label_frames,
                        std::size_t frame_period, std::span<const LabelProsody> labels);

} // namespace tts
