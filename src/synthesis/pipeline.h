#pragma once
// Renders one label sequence with a loaded voice: state sequence, emotion contour,
// parameters (log F0 without global variance), samples.

#include "synthesis/emotion_profile.h"
#include "synthesis/hts_engine.h"
#include "synthesis/utterance_engine.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tts {

// Decides for a label whether its states use global variance.
using GvDecision = std::function<bool(std::string_view label)>;

// Gives the utterance's emotion contour once its number of states is known.
using ProfileChooser = std::function<EmotionProfile(std::size_t state_count)>;

// Changes the state sequence after the contour, before parameters are generated (the
// prosody of marked-up parts of a text); keeps total_frame equal to the durations' sum.
using StateAdjuster = std::function<void(HTS_SStreamSet& states)>;

// Whether a rendering keeps the F0 of its frames; only the timings' pitch contour needs
// it.
enum class FrameF0 { drop, keep };

struct RenderedUtterance {
    // Signed 16-bit samples at the voice's sampling rate.
    std::vector<std::int16_t> samples;
    // Frames of each label after the contour, in label order; each frame is
    // `frame_period` samples.
    std::vector<std::size_t> label_frames;
    std::size_t frame_period = 0;
    // With FrameF0::keep, the F0 in Hz the vocoder gave each frame, 0 where unvoiced;
    // else empty.
    std::vector<float> f0;
};

// The first steps of rendering: builds the state sequence of `labels` in `utterance`,
// applies `gv_on`, the contour `choose_profile` gives, then `adjust` when set. Returns
// false, doing nothing, for an empty sequence.
bool prepare_states(UtteranceEngine& utterance, const std::string& labels, const ProfileChooser& choose_profile,
                    const GvDecision& gv_on, const StateAdjuster& adjust = {});

// The parameter sequences of the prepared states (log F0 without global variance).
void generate_parameters(UtteranceEngine& utterance);

// The same parameters from hts_engine's own generation, for comparison.
void generate_parameters_with_library(UtteranceEngine& utterance);

// The vocoder: 16-bit samples of the generated parameter sequences, a second of speech
// per slice (see slice_boundary()).
std::vector<std::int16_t> generate_waveform(UtteranceEngine& utterance);

// The last steps: generate_parameters, then generate_waveform.
std::vector<std::int16_t> generate_samples(UtteranceEngine& utterance);

// All steps. `labels`: one full-context label per line, each ended by a line feed. An empty sequence
// gives no samples and does not call `choose_profile`. `gv_on`, when set, overrides each
// label's global-variance flags. `voice` is only read, so several threads may render with
// one voice at once. Throws with the library's message.
RenderedUtterance render_label_sequence(const HtsEngine& voice, const std::string& labels,
                                        const ProfileChooser& choose_profile, const GvDecision& gv_on,
                                        const StateAdjuster& adjust = {}, FrameF0 f0 = FrameF0::drop);

} // namespace tts
