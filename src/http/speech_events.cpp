#include "http/speech_events.h"

#include "audio/resample.h"
#include "http/base64.h"
#include "http/http_error.h"
#include "speech/speech_request.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace tts {
namespace {

constexpr std::size_t bytes_per_sample = 2;

std::string audio_event(std::string_view pcm) { return server_event("audio", base64_encode(pcm)); }

// A marked-up text, rendered whole, cut at its marks. Returns the samples sent.
std::size_t send_marked_up(const SpeechRequest& request, const HttpSettings& settings, SpeechServices& services,
                           const std::function<void(std::string)>& emit, std::string& voice)
{
    const RenderedSpeech speech = render_speech(request, settings, services);
    voice = speech.voice;
    const std::string pcm = answer_pcm(speech.utterance.samples, speech.sampling_rate);
    const std::size_t total = pcm.size() / bytes_per_sample;
    std::size_t sent = 0;
    for (const auto& [name, voice_sample] : speech.marks) {
        const auto at = std::min<std::size_t>(
            total, static_cast<std::size_t>(std::llround(static_cast<double>(voice_sample) * answer_sampling_rate /
                                                         speech.sampling_rate)));
        if (at > sent) {
            emit(audio_event(std::string_view(pcm).substr(sent * bytes_per_sample, (at - sent) * bytes_per_sample)));
            sent = at;
        }
        emit(server_event("mark", nlohmann::json{{"name", name}, {"sample", sent}}.dump()));
    }
    if (total > sent)
        emit(audio_event(std::string_view(pcm).substr(sent * bytes_per_sample)));
    return total;
}

} // namespace

std::string server_event(std::string_view name, std::string_view data)
{
    std::string event = "event: ";
    event += name;
    event += "\ndata: ";
    event += data;
    event += "\n\n";
    return event;
}

StreamedSpeech stream_speech_events(const SpeechRequest& request, const HttpSettings& settings,
                                    SpeechServices& services, const AnswerStream& emit)
{
    bool started = false;
    std::size_t samples = 0;
    StreamedSpeech streamed;
    const auto send = [&](std::string event) {
        started = true;
        emit.send(std::move(event));
    };
    try {
        if (request.markup) {
            samples = send_marked_up(request, settings, services, send, streamed.voice);
        } else {
            bool header = true;
            AnswerStream audio;
            audio.send = [&](std::string piece) {
                // The first piece is the WAVE header, which an event stream has no use for.
                if (std::exchange(header, false))
                    return;
                samples += piece.size() / bytes_per_sample;
                send(audio_event(piece));
            };
            audio.behind = emit.behind;
            streamed = stream_speech(request, settings, services, audio);
        }
    } catch (const std::exception& error) {
        if (!started)
            throw;
        const std::string message =
            dynamic_cast<const HttpError*>(&error) ? error.what() : failure_text(error.what());
        emit.send(server_event("error", nlohmann::json{{"error", message}}.dump()));
        streamed.audio_seconds = static_cast<double>(samples) / answer_sampling_rate;
        return streamed;
    }
    send(server_event("end", nlohmann::json{{"samples", samples}}.dump()));
    streamed.audio_seconds = static_cast<double>(samples) / answer_sampling_rate;
    return streamed;
}

} // namespace tts
