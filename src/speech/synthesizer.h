#pragma once
// A listener's use of a voice: the shared, immutable voice plus what is the listener's
// own, the random-bit cursors of its emotion profiles. Renders text to samples.

#include "speech/transcriber.h"
#include "synthesis/pipeline.h"
#include "voice/voice.h"

#include <memory>
#include <string>

namespace tts {

class Synthesizer {
public:
    explicit Synthesizer(std::shared_ptr<const Voice> voice);

    // Renders one request: `text` and `emotion_request` are valid UTF-8. Throws with the
    // message the client is told.
    RenderedUtterance synthesize(Transcriber& transcriber, const std::string& text,
                                 const std::string& emotion_request);

    // The part of synthesize after transcription: one label per line, each ended by a
    // line feed.
    RenderedUtterance synthesize_labels(const std::string& labels, const std::string& emotion_request,
                                        FrameF0 f0 = FrameF0::drop);

    // Renders labels with a contour of the caller's choosing instead of the emotion table,
    // then `adjust` (when set) on the states.
    RenderedUtterance render_labels(const std::string& labels, const ProfileChooser& choose_profile,
                                    const StateAdjuster& adjust = {}, FrameF0 f0 = FrameF0::drop) const;

    const Voice& voice() const { return *voice_; }
    // The voice's sampling rate in Hz.
    int sampling_rate() const { return voice_->sampling_rate(); }

private:
    // Throws when the voice entry named no model set.
    void require_model() const;

    std::shared_ptr<const Voice> voice_;
    EmotionCursors cursors_;
};

} // namespace tts
