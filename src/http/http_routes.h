#pragma once
// What the HTTP front end answers: the page, the voice list, speech and phone timings.
// Requests that read files or render speech run on a worker of the scheduler; the rest
// are answered on the I/O thread.

#include "http/server_status.h"
#include "http/http_settings.h"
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
};

// Takes the pieces of a streamed answer's body (chunked, audio/wav), in order, from the
// worker thread that renders them.
using AnswerStream = std::function<void(std::string body_piece)>;

// A JSON error answer {"error": message}.
HttpExchange error_exchange(boost::beast::http::status status, const std::string& message);

class HttpRoutes {
public:
    // An empty `token` lets every request through.
    HttpRoutes(const HttpSettings& settings, SpeechServices& services, StatusSources status_sources, std::string token);

    static bool runs_on_worker(const HttpRequest& request);
    // Bytes the request may hold at its peak, for the scheduler's memory budget.
    static std::size_t memory_cost(const HttpRequest& request);
    // The path of the request's target without its query, for the request log.
    static std::string route(const HttpRequest& request);
    // The content type of the request's answer when it is streamed.
    static std::string stream_content_type(const HttpRequest& request);

    // Never throws for anything the client sends. The answer's version and keep-alive
    // are left to the caller.
    // A failure after the first piece of a streamed answer gives an error exchange.
    HttpExchange handle(const HttpRequest& request, const AnswerStream& stream) const;

private:
    HttpExchange dispatch(const HttpRequest& request, const AnswerStream& stream) const;
    HttpExchange speech(const HttpRequest& request, const AnswerStream& stream) const;
    HttpExchange timings(const HttpRequest& request) const;
    HttpExchange openai_speech(const HttpRequest& request) const;
    HttpExchange mary_locales() const;
    HttpExchange mary_voice_list() const;
    HttpExchange mary_process(const HttpRequest& request) const;

    const HttpSettings& settings;
    SpeechServices& services;
    const StatusSources status_sources;
    const std::string token;
};

} // namespace tts
