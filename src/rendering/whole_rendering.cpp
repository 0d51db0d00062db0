#include "rendering/whole_rendering.h"

#include "rendering/markup_rendering.h"
#include "rendering/rendering_memory.h"
#include "rendering/request_contour.h"
#include "rendering/voice_choice.h"

namespace tts {
namespace {

constexpr double milliseconds_per_second = 1000.0;

} // namespace

RenderedSpeech render_speech(const SpeechRequest& request, const RenderSettings& settings, SpeechServices& services)
{
    reserve_rendering_memory(request);
    if (request.markup)
        return render_markup_speech(request, settings, services);
    SelectedVoice selected = choose_voice(request, settings, services);
    RenderedSpeech speech;
    speech.voice = selected.name;
    speech.sampling_rate = selected.synthesizer.sampling_rate();
    const FrameF0 f0 = request.f0_contour ? FrameF0::keep : FrameF0::drop;
    try {
        Synthesizer& synthesizer = selected.synthesizer;
        speech.labels = services.transcriber.transcribe(synthesizer.voice(), request.text);
        if (request.prosody || request.emotion_intensity != 1.0) {
            const ProfileChooser contour = [&](std::size_t state_count) {
                return request_profile(request, synthesizer.voice(), state_count);
            };
            speech.utterance = synthesizer.render_labels(speech.labels, contour, {}, f0);
        } else {
            speech.utterance = synthesizer.synthesize_labels(speech.labels, request.emotion, f0);
        }
    } catch (const std::exception& error) {
        throw rendering_failure(error);
    }
    if (request.f0_contour) {
        // On the vocoder's own frames.
        speech.pitch.frame_ms = static_cast<double>(speech.utterance.frame_period) * milliseconds_per_second /
                                speech.sampling_rate;
        speech.pitch.hz = std::move(speech.utterance.f0);
    }
    return speech;
}

} // namespace tts
