#include "http/wave_answer.h"

#include "audio/wave_file.h"
#include "http/http_error.h"
#include "speech/text_limits.h"

namespace tts {

std::string speech_wave_file(RenderedSpeech speech, const SpeechRequest& request)
{
    // A file without samples says the rate of every other answer rather than the voice's.
    const int rate = speech.utterance.samples.empty() ? answer_sampling_rate : speech.sampling_rate;
    try {
        return encode_wave_file(std::move(speech.utterance.samples), rate, request.text, request.emotion);
    } catch (const std::exception& error) {
        throw HttpError(boost::beast::http::status::internal_server_error, failure_text(error.what()));
    }
}

} // namespace tts
