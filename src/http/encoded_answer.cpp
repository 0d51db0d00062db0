/*
 * Turns rendered samples into the bytes of an answer, in one call or through a sink around an
 * encoder. The sink needs begin() first, since it stores the rate that audio() passes on, and
 * finish() last.
 */
#include "http/encoded_answer.h"

#include "http/http_error.h"
#include "speech/text_limits.h"

namespace tts {

std::string encoded_answer(RenderedSpeech speech, const SpeechRequest& request, const AudioOutput& output)
{
    // A file without samples says the rate of every other answer rather than the voice's.
    const int rate = speech.utterance.samples.empty() ? output.sample_rate : speech.sampling_rate;
    try {
        return encode_answer(speech.utterance.samples, rate, output, {request.text, request.emotion});
    } catch (const std::exception& error) {
        // As an HttpError the failure is also caught by mary_process(), which answers it in plain
        // text.
        throw HttpError(boost::beast::http::status::internal_server_error, failure_text(error.what()));
    }
}

EncodedStreamSink::EncodedStreamSink(const AnswerStream& stream, const AudioOutput& output)
    : stream_(stream), content_type_(format_name(output.format).mime_type), encoder_(output, Delivery::streamed)
{
}

void EncodedStreamSink::begin(int sampling_rate)
{
    sampling_rate_ = sampling_rate;
    // Pushing no samples fetches what precedes the audio, such as a WAVE header.
    send(encoder_.push({}, sampling_rate));
}

void EncodedStreamSink::audio(std::span<const std::int16_t> samples) { send(encoder_.push(samples, sampling_rate_)); }

void EncodedStreamSink::finish() { send(encoder_.finish()); }

void EncodedStreamSink::send(std::string bytes)
{
    if (!bytes.empty())
        stream_(content_type_, std::move(bytes));
}

} // namespace tts
