#pragma once
// What the HTTP front end answers: the page, the voice list, speech and phone timings.
// Requests that read files or render speech run on a worker of the scheduler; the rest
// are answered on the I/O thread.

#include "http/server_status.h"
#include "http/http_settings.h"
#include "audio/answer_encoder.h"
#include "http/answer_stream.h"
#include "rendering/phrase_rendering.h"
#include "speech/speech_services.h"

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cstddef>
#include <functional>
#include <string>

namespace tts {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;

// An answer and what the request log says of it.
struct HttpExchange {
    HttpResponse response;
    std::string voice;
    std::size_t text_bytes = 0;
    double audio_seconds = 0.0;
    // "ok", or the error text the client was told.
    std::string outcome = "ok";
    // The body went out piece by piece through the request's AnswerStream; `response`
    // is unused.
    bool streamed = false;
    // The client left before its answer was ready: nothing is sent.
    bool cancelled = false;
};

// A JSON error answer {"error": message}.
HttpExchange error_exchange(boost::beast::http::status status, const std::string& message);
// The error answer to a request that could not be read, for the endpoint its first bytes
// name: MaryTTS's /process answers plain text, every other path JSON.
HttpExchange unreadable_request_exchange(boost::beast::http::status status, const std::string& message,
                                         std::string_view request_start);

class HttpRoutes {
public:
    // An empty `token` lets every request through.
    HttpRoutes(const HttpSettings& settings, SpeechServices& services, StatusSources status_sources, std::string token);

    static bool runs_on_worker(const HttpRequest& request);
    // Whether a connection over the cap gets the request's answer rather than 503.
    static bool answered_over_cap(const HttpRequest& request);
    // Bytes the request may hold at its peak, for the scheduler's memory budget.
    static std::size_t memory_cost(const HttpRequest& request);
    // The path of the request's target without its query, for the request log.
    static std::string route(const HttpRequest& request);

    // Never throws for anything the client sends. The answer's version and keep-alive
    // are left to the caller.
    // A failure after the first piece of a streamed answer gives an error exchange.
    HttpExchange handle(const HttpRequest& request, const AnswerStream& stream) const;

private:
    // What a request asked for, noted as its route reads it, so that the log shows the
    // voice and text length of a refused or failed request too.
    struct AskedFor {
        std::string voice;
        std::size_t text_bytes = 0;
    };

    HttpExchange dispatch(const HttpRequest& request, const AnswerStream& stream, AskedFor& asked) const;
    HttpExchange speech(const HttpRequest& request, const AnswerStream& stream, AskedFor& asked) const;
    HttpExchange timings(const HttpRequest& request, AskedFor& asked) const;
    HttpExchange openai_speech(const HttpRequest& request, const AnswerStream& stream, AskedFor& asked) const;
    // `request` rendered whole and answered in `output`'s format.
    HttpExchange whole_answer(const SpeechRequest& request, const AudioOutput& output,
                              std::string_view content_type) const;
    // `request` rendered piece by piece, each piece's bytes in `output`'s format sent as it comes.
    HttpExchange streamed_answer(const SpeechRequest& request, const AudioOutput& output,
                                 const AnswerStream& stream) const;
    static HttpExchange streamed_exchange(const SpeechRequest& request, const StreamedSpeech& streamed);
    HttpExchange mary_locales() const;
    HttpExchange mary_voice_list() const;
    HttpExchange mary_process(const HttpRequest& request, AskedFor& asked) const;

    const HttpSettings& settings;
    SpeechServices& services;
    const StatusSources status_sources;
    const std::string token;
};

} // namespace tts
