/*
 * Renders a request in one go: marked-up text is handed to its own renderer, while plain text goes
 * through voice choice, transcription to labels and synthesis.
 */
#include "rendering/whole_rendering.h"

#include "rendering/markup_rendering.h"
#include "rendering/rendering_memory.h"
#include "rendering/request_contour.h"
#include "rendering/voice_choice.h"

namespace tts {

RenderedSpeech render_speech(const SpeechRequest& request, const RenderSettings& settings, SpeechServices& services)
{
    // Done before a voice is chosen or the text transcribed, as it may wait for memory.
    reserve_rendering_memory(request);
    if (request.markup)
        return render_markup_speech(request, settings, services);
    SelectedVoice selected = choose_voice(request, settings, services);
    RenderedSpeech speech;
    speech.voice = selected.name;
    speech.sampling_rate = selected.synthesizer.sampling_rate();
    try {
        Synthesizer& synthesizer = selected.synthesizer;
        speech.labels = services.transcriber.transcribe(synthesizer.voice(), request.text);
        // synthesize_labels is given only the emotion text, so an explicit contour or a changed
        // intensity goes through request_profile instead, once the state count is known.
        if (request.prosody || request.emotion_intensity != 1.0) {
            speech.utterance = synthesizer.render_labels(speech.labels, [&](std::size_t state_count) {
                return request_profile(request, synthesizer.voice(), state_count);
            });
        } else {
            speech.utterance = synthesizer.synthesize_labels(speech.labels, request.emotion);
        }
    } catch (const std::exception& error) {
        throw rendering_failure(error);
    }
    return speech;
}

} // namespace tts
