/*
 * Renders text by transcribing it to labels, then rendering those with a profile chosen per state
 * count. Both text and label requests end in render_labels, which is const and leaves the emotion
 * cursors alone; only the emotion table's chooser is handed them.
 */
#include "speech/synthesizer.h"

#include "synthesis/emotion_request.h"

#include <stdexcept>

namespace tts {

Synthesizer::Synthesizer(std::shared_ptr<const Voice> voice) : voice_(std::move(voice)) {}

RenderedUtterance Synthesizer::synthesize(Transcriber& transcriber, const std::string& text,
                                          const std::string& emotion_request)
{
    // Checked before transcribing, so a voice without a model costs no transcription work;
    // render_labels checks again because callers can enter there.
    require_model();
    return synthesize_labels(transcriber.transcribe(*voice_, text), emotion_request);
}

RenderedUtterance Synthesizer::synthesize_labels(const std::string& labels, const std::string& emotion_request,
                                                 FrameF0 f0)
{
    // Holds references to this object and the caller's string, so it must not outlive the call.
    const ProfileChooser from_table = [this, &emotion_request](std::size_t state_count) {
        return select_emotion_profile(voice_->emotions(), cursors_, emotion_request, state_count);
    };
    return render_labels(labels, from_table, {}, f0);
}

RenderedUtterance Synthesizer::render_labels(const std::string& labels, const ProfileChooser& choose_profile,
                                             const StateAdjuster& adjust, FrameF0 f0) const
{
    require_model();
    // Stays empty when the voice has no switch.
    GvDecision gv_on;
    if (const GvSwitch* gv_switch = voice_->gv_switch())
        gv_on = [gv_switch](std::string_view label) { return gv_switch->gv_on(label); };
    return render_label_sequence(voice_->engine(), labels, choose_profile, gv_on, adjust, f0);
}

void Synthesizer::require_model() const
{
    if (!voice_->has_model())
        throw std::runtime_error("No voice model loaded");
}

} // namespace tts
