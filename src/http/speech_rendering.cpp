/*
 * Renders a speech request in one piece: memory is reserved first, marked-up text goes to its own
 * renderer, and plain text passes through voice selection, transcription to labels and synthesis.
 * Failures in these plain-text steps are turned into HttpError, whose status says whether the
 * client or the server is at fault. The finished speech can then be packed as a WAVE file.
 */
#include "http/speech_rendering.h"

#include "audio/wave_file.h"
#include "http/http_error.h"
#include "http/markup_rendering.h"
#include "speech/speech_request.h"
#include "synthesis/emotion_request.h"
#include "scheduling/slice_boundary.h"
#include "transcription/festival_pipe.h"

#include <algorithm>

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

} // namespace

SelectedVoice select_checked_voice(const SpeechRequest& request, const HttpSettings& settings,
                                   SpeechServices& services)
{
    // Held in an optional so that the voice can be made inside the try block and still be used
    // after it.
    std::optional<SelectedVoice> selected;
    try {
        selected.emplace(select_voice(settings.config_path, request.voice, settings.default_voice, services));
    } catch (const VoiceSelectionError& error) {
        const bool server_side = error.what() == cannot_open_configuration_text;
        throw HttpError(server_side ? status::internal_server_error : status::bad_request, error.what());
    }
    // Checked after the voice, so a request wrong in both is refused for its voice.
    if (std::optional<std::string> problem = text_problem(request.emotion, request.text))
        throw HttpError(status::bad_request, failure_text(std::move(*problem)));
    return std::move(*selected);
}

void reserve_rendering_memory(const SpeechRequest& request)
{
    // Starting from 1 means that faster speech does not lower the estimate. The largest factor
    // counts for the whole text: one span at rate 0.25 gives 4, even if the others run at 1.
    // Pauses are summed.
    double duration_factor = 1.0;
    std::uint64_t pause_milliseconds = 0;
    if (request.prosody)
        duration_factor = std::max(request.prosody->speed_start, request.prosody->speed_finish);
    if (request.markup) {
        for (const MarkupSpan& span : request.markup->spans)
            duration_factor = std::max(duration_factor, 1.0 / span.settings.rate);
        for (const MarkupBreak& pause : request.markup->breaks)
            pause_milliseconds += pause.milliseconds;
    }
    reserve_request_memory(synthesis_memory_cost(request.text.size(), duration_factor, pause_milliseconds));
}

EmotionProfile request_profile(const SpeechRequest& request, const Voice& voice, std::size_t state_count)
{
    // Explicit prosody takes the place of the emotion request, and state_count then plays no part.
    if (request.prosody)
        return explicit_profile(*request.prosody);
    EmotionCursors fresh;
    return select_emotion_profile(voice.emotions(), fresh, request.emotion, state_count);
}

HttpError rendering_failure(const std::exception& error)
{
    // The test is on the exception's dynamic type, so callers must catch by reference; a copy made
    // as std::exception would always give 500.
    const bool unreadable_text = dynamic_cast<const FestivalTextError*>(&error) != nullptr;
    return HttpError(unreadable_text ? status::bad_request : status::internal_server_error,
                     failure_text(error.what()));
}

RenderedSpeech render_speech(const SpeechRequest& request, const HttpSettings& settings,
                             SpeechServices& services)
{
    // Comes before transcription and synthesis so that the estimate is raised before they use the
    // memory.
    reserve_rendering_memory(request);
    if (request.markup)
        return render_markup_speech(request, settings, services);
    SelectedVoice selected = select_checked_voice(request, settings, services);
    RenderedSpeech speech;
    speech.voice = selected.name;
    speech.sampling_rate = selected.synthesizer.sampling_rate();
    try {
        Synthesizer& synthesizer = selected.synthesizer;
        speech.labels = services.transcriber.transcribe(synthesizer.voice(), request.text);
        if (request.prosody) {
            const EmotionProfile profile = explicit_profile(*request.prosody);
            // The callback ignores its argument, so the same contour is returned at each call.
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
        // The samples are moved away here, which is why the rate, which depends on whether there
        // are any, is settled first.
        return encode_wave_file(std::move(speech.utterance.samples), rate, request.text, request.emotion);
    } catch (const std::exception& error) {
        throw HttpError(status::internal_server_error, failure_text(error.what()));
    }
}

} // namespace tts
