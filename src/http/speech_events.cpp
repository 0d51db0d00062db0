#include "http/speech_events.h"

#include "http/base64.h"
#include "http/http_error.h"
#include "http/markup_rendering.h"
#include "speech/speech_request.h"

#include <nlohmann/json.hpp>


namespace tts {
namespace {

constexpr std::size_t bytes_per_sample = 2;

std::string audio_event(std::string_view pcm) { return server_event("audio", base64_encode(pcm)); }

// A marked-up text piece by piece, each piece's audio cut at its marks. Returns the
// samples sent.
std::size_t send_marked_up(const SpeechRequest& request, const HttpSettings& settings, SpeechServices& services,
                           const std::function<void(std::string)>& emit, std::string& voice)
{
    MarkupRenderer renderer(request, settings, services);
    voice = renderer.voice();
    std::size_t total = 0;
    for (std::optional<MarkupPiece> piece = renderer.next(); piece; piece = renderer.next()) {
        const std::string pcm = pcm_bytes(piece->samples);
        std::size_t sent = 0;
        for (const auto& [name, at] : piece->marks) {
            if (at > sent) {
                emit(audio_event(std::string_view(pcm).substr(sent * bytes_per_sample, (at - sent) * bytes_per_sample)));
                sent = at;
            }
            emit(server_event("mark", nlohmann::json{{"name", name}, {"sample", total + sent}}.dump()));
        }
        if (piece->samples.size() > sent)
            emit(audio_event(std::string_view(pcm).substr(sent * bytes_per_sample)));
        total += piece->samples.size();
    }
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
            reserve_rendering_memory(request);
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
        if (!started) {
            if (dynamic_cast<const HttpError*>(&error))
                throw;
            throw rendering_failure(error);
        }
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
