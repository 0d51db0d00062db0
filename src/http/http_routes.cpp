#include "http/http_routes.h"

#include "http/http_error.h"
#include "http/page.h"
#include "http/phone_timings.h"
#include "http/speech_rendering.h"
#include "http/speech_stream.h"
#include "http/voice_listing.h"
#include "speech/speech_request.h"

#include <nlohmann/json.hpp>

#include <array>

namespace tts {
namespace {

namespace http = boost::beast::http;
using http::status;
using http::verb;

constexpr std::string_view json_type = "application/json";

struct Route {
    std::string_view path;
    verb method;
    bool on_worker;
};

constexpr std::array routes{
    Route{"/", verb::get, false},
    Route{"/api/voices", verb::get, true},
    Route{"/api/speech", verb::post, true},
    Route{"/api/timings", verb::post, true},
};

HttpExchange answer(status code, std::string_view content_type, std::string body)
{
    HttpExchange exchange;
    exchange.response.result(code);
    exchange.response.set(http::field::content_type, boost::beast::string_view(content_type.data(), content_type.size()));
    exchange.response.body() = std::move(body);
    return exchange;
}

std::string_view path_of(const HttpRequest& request)
{
    const std::string_view target(request.target().data(), request.target().size());
    return target.substr(0, target.find('?'));
}

const Route* find_route(const HttpRequest& request)
{
    for (const Route& route : routes)
        if (route.path == path_of(request) && route.method == request.method())
            return &route;
    return nullptr;
}

bool path_known(std::string_view path)
{
    for (const Route& route : routes)
        if (route.path == path)
            return true;
    return false;
}

} // namespace

HttpExchange error_exchange(status code, const std::string& message)
{
    const nlohmann::json body = {{"error", message}};
    HttpExchange exchange = answer(code, json_type, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    exchange.outcome = message;
    return exchange;
}

HttpRoutes::HttpRoutes(const ServerSettings& settings, SpeechServices& services)
    : settings(settings), services(services)
{
}

bool HttpRoutes::runs_on_worker(const HttpRequest& request)
{
    const Route* route = find_route(request);
    return route && route->on_worker;
}

std::size_t HttpRoutes::memory_cost(const HttpRequest& request)
{
    return synthesis_memory_cost(request.method() == verb::post ? request.body().size() : 0);
}

std::string HttpRoutes::route(const HttpRequest& request) { return std::string(path_of(request)); }

HttpExchange HttpRoutes::handle(const HttpRequest& request, const AnswerStream& stream) const
{
    try {
        return dispatch(request, stream);
    } catch (const HttpError& error) {
        return error_exchange(error.status(), error.what());
    } catch (const BadRequestError& error) {
        return error_exchange(status::bad_request, error.what());
    } catch (const std::exception& error) {
        return error_exchange(status::internal_server_error, failure_text(error.what()));
    }
}

HttpExchange HttpRoutes::dispatch(const HttpRequest& request, const AnswerStream& stream) const
{
    const Route* route = find_route(request);
    if (!route) {
        if (!path_known(path_of(request)))
            return error_exchange(status::not_found, "Not found");
        HttpExchange refused = error_exchange(status::method_not_allowed, "Method not allowed");
        for (const Route& known : routes)
            if (known.path == path_of(request))
                refused.response.set(http::field::allow, http::to_string(known.method));
        return refused;
    }
    if (route->path == "/")
        return answer(status::ok, "text/html; charset=utf-8", std::string(page_html));
    if (route->path == "/api/voices")
        return answer(status::ok, json_type, voice_list_json(settings.config_path));
    if (route->path == "/api/speech")
        return speech(request, stream);
    return timings(request);
}

HttpExchange HttpRoutes::speech(const HttpRequest& request, const AnswerStream& stream) const
{
    const SpeechRequest parsed = parse_speech_request(request.body());
    if (parsed.stream) {
        const StreamedSpeech streamed = stream_speech(parsed, settings, services, stream);
        HttpExchange exchange;
        exchange.streamed = true;
        exchange.voice = streamed.voice;
        exchange.text_bytes = parsed.text.size();
        exchange.audio_seconds = streamed.audio_seconds;
        return exchange;
    }
    RenderedSpeech rendered = render_speech(parsed, settings, services);
    const std::string voice = rendered.voice;
    const double seconds = rendered.sampling_rate > 0
                               ? static_cast<double>(rendered.utterance.samples.size()) / rendered.sampling_rate
                               : 0.0;
    HttpExchange exchange = answer(status::ok, "audio/wav", speech_wave_file(std::move(rendered), parsed));
    exchange.voice = voice;
    exchange.text_bytes = parsed.text.size();
    exchange.audio_seconds = seconds;
    return exchange;
}

HttpExchange HttpRoutes::timings(const HttpRequest& request) const
{
    const SpeechRequest parsed = parse_speech_request(request.body());
    const RenderedSpeech rendered = render_speech(parsed, settings, services);
    HttpExchange exchange = answer(status::ok, json_type, phone_timings_json(rendered));
    exchange.voice = rendered.voice;
    exchange.text_bytes = parsed.text.size();
    return exchange;
}

} // namespace tts
