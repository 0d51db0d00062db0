#pragma once
// Renders one HTTP speech request as the first text line of a fresh line-protocol
// connection would be rendered: a fresh synthesizer, so the random bits are taken from
// their start and equal requests give equal audio.

#include "http/speech_request_json.h"
#include "http/http_error.h"
#include "http/http_settings.h"
#include "speech/speech_request.h"
#include "speech/speech_services.h"
#include "synthesis/pipeline.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tts {

// Every answer carries its audio at this rate.
inline constexpr int answer_sampling_rate = 16000;

struct RenderedSpeech {
    // Lower-cased name of the voice used.
    std::string voice;
    // The full-context labels rendered, one a line.
    std::string labels;
    RenderedUtterance utterance;
    // Of utterance.samples.
    int sampling_rate = 0;
    // The marks of a marked-up text: name and the samples before it.
    std::vector<std::pair<std::string, std::size_t>> marks;
};

// The voice `request` asks for, after its text and emotion request were checked. Throws
// HttpError: 500 when the configuration cannot be opened, 400 for what the request got
// wrong, with the line protocol's texts.
SelectedVoice select_checked_voice(const SpeechRequest& request, const HttpSettings& settings,
                                   SpeechServices& services);

// Raises the request's memory estimate to what its duration factors (markup rates, its
// prosody) and pauses let it hold: a marked-up request may stretch its words up to four
// times and add a minute of pauses, which its text's length does not show.
void reserve_rendering_memory(const SpeechRequest& request);

// The contour of the request for `state_count` states of `voice`: its explicit prosody,
// else its emotion request's profile with the random bits from their start.
EmotionProfile request_profile(const SpeechRequest& request, const Voice& voice, std::size_t state_count);

// The answer to a failure while a request is rendered: 400 when Festival could not read
// the text (the client's to change), else 500.
HttpError rendering_failure(const std::exception& error);

// Throws HttpError: 400 for an unknown voice or text the line protocol or Festival
// refuses, 500 when the configuration cannot be read or synthesis fails.
RenderedSpeech render_speech(const SpeechRequest& request, const HttpSettings& settings,
                             SpeechServices& services);

// The WAVE file of `speech`, byte for byte what the line protocol answers for the same
// text and emotion request.
std::string speech_wave_file(RenderedSpeech speech, const SpeechRequest& request);

} // namespace tts
