/*
 * Maps a request to its answer through one table of paths and methods. handle() calls dispatch(),
 * which checks the access token, finds the table row and runs the matching endpoint; speech
 * endpoints parse the request, then answer whole or piece by piece through the stream. Failures
 * travel as exceptions: the OpenAI and MaryTTS endpoints catch some to answer in their own format,
 * and handle() turns the rest into JSON errors. Each route notes voice and text length in an
 * AskedFor that handle() owns, so the exchange carries them even after a throw.
 */
#include "http/http_routes.h"

#include "connection/request_recorder.h"
#include "http/access_token.h"
#include "http/encoded_answer.h"
#include "http/marytts_api.h"
#include "http/openai_api.h"
#include "http/http_error.h"
#include "http/page.h"
#include "http/phone_timings.h"
#include "http/speech_events.h"
#include "http/speech_request_json.h"
#include "http/voice_listing.h"
#include "rendering/whole_rendering.h"
#include "slicing/slice_boundary.h"
#include "speech/request_memory.h"
#include "speech/text_limits.h"
#include "speech/voice_selection.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <optional>

namespace tts {
namespace {

namespace http = boost::beast::http;
using http::status;
using http::verb;

constexpr std::string_view json_type = "application/json";

struct Route {
    // Compared exactly with the target up to its query, so "/voices/" does not match "/voices".
    std::string_view path;
    verb method;
    // Runs on a worker of the scheduler, else on the I/O thread.
    bool on_worker;
    // Answered also to a connection over the cap (it holds nothing).
    bool over_cap = false;
};

// One row for each pair of path and method, so "/process" has two. A new row also needs its branch
// in dispatch(), where whatever no branch takes ends in mary_process().
constexpr std::array routes{
    Route{"/", verb::get, false},
    Route{"/api/voices", verb::get, true},
    Route{"/api/speech", verb::post, true},
    Route{"/api/timings", verb::post, true},
    Route{"/api/status", verb::get, false, true},
    Route{"/metrics", verb::get, false, true},
    Route{"/health", verb::get, false, true},
    Route{"/ready", verb::get, false, true},
    Route{"/v1/audio/speech", verb::post, true},
    Route{"/v1/audio/voices", verb::get, true},
    Route{"/v1/models", verb::get, false},
    Route{"/locales", verb::get, true},
    Route{"/voices", verb::get, true},
    Route{"/process", verb::get, true},
    Route{"/process", verb::post, true},
};

constexpr std::string_view plain_type = "text/plain; charset=utf-8";

// Leaves the outcome at "ok", so a caller that builds a refusal from this must set the outcome
// itself. The content length is not set here either: Refusal, for one, calls prepare_payload()
// before writing.
HttpExchange answer(status code, std::string_view content_type, std::string body)
{
    HttpExchange exchange;
    exchange.response.result(code);
    // Built from pointer and length because Beast's string_view need not be the standard one.
    exchange.response.set(http::field::content_type, boost::beast::string_view(content_type.data(), content_type.size()));
    exchange.response.body() = std::move(body);
    return exchange;
}

// MaryTTS's clients read a refusal's reason as plain text.
HttpExchange plain_refusal(status code, const std::string& reason)
{
    HttpExchange refused = answer(code, plain_type, reason + "\n");
    refused.outcome = reason;
    return refused;
}

// The result is a view into the request, valid only while the request's target is unchanged.
// "/process?VOICE=a" gives "/process"; without a '?' find() returns npos and substr() keeps the
// whole target.
std::string_view path_of(const HttpRequest& request)
{
    const std::string_view target(request.target().data(), request.target().size());
    return target.substr(0, target.find('?'));
}

// Null means either an unknown path or a known path with another method; dispatch() tells the two
// apart with path_known() to choose between 404 and 405.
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

// GET /ready: 200 once the server is warm, 503 while it starts and once it stops.
HttpExchange readiness_answer(ServiceReadiness::State state)
{
    switch (state) {
    case ServiceReadiness::State::ready:
        return answer(status::ok, json_type, R"({"status":"ready"})");
    case ServiceReadiness::State::starting:
        return answer(status::service_unavailable, json_type, R"({"status":"starting"})");
    case ServiceReadiness::State::stopping:
        // Leaves the switch for the return below it, so the function has an answer for any value
        // of the state.
        break;
    }
    return answer(status::service_unavailable, json_type, R"({"status":"stopping"})");
}

} // namespace

HttpExchange error_exchange(status code, const std::string& message)
{
    const nlohmann::json body = {{"error", message}};
    // The message may quote bytes that are not valid UTF-8, on which dump() throws by default.
    // handle() calls this from its catch blocks, where a throw would escape to its caller, so bad
    // bytes are replaced instead. The -1 keeps the JSON on one line.
    HttpExchange exchange = answer(code, json_type, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    exchange.outcome = message;
    return exchange;
}

// For "GET /process?X=1 HTTP/1.1" the first space is at 3, the target starts after it and the path
// ends at the '?', giving "/process" and a plain text answer.
HttpExchange unreadable_request_exchange(status code, const std::string& message, std::string_view request_start)
{
    // "<method> <target> ...": the path is the target up to its query.
    std::string_view target = request_start.substr(std::min(request_start.find(' '), request_start.size()));
    // Without a space, min() has clamped npos to the size and the target is empty.
    // remove_prefix(1) is undefined on an empty view, hence the test; the path is then empty too
    // and the answer is JSON.
    if (!target.empty())
        target.remove_prefix(1);
    const std::string_view path = target.substr(0, target.find_first_of(" ?"));
    if (path != "/process")
        return error_exchange(code, message);
    return plain_refusal(code, message);
}

// Settings and services are kept by reference and must outlive this object; the status sources and
// the token are its own.
HttpRoutes::HttpRoutes(const HttpSettings& settings, SpeechServices& services, StatusSources status_sources,
                       std::string token)
    : settings(settings), services(services), status_sources(std::move(status_sources)), token(std::move(token))
{
}

bool HttpRoutes::runs_on_worker(const HttpRequest& request)
{
    const Route* route = find_route(request);
    // False for a request without a route, so its 404 or 405 is not worth a worker.
    return route && route->on_worker;
}

bool HttpRoutes::answered_over_cap(const HttpRequest& request)
{
    const Route* route = find_route(request);
    // The method counts as well: GET /health is answered over the cap, POST /health is not.
    return route && route->over_cap;
}

std::size_t HttpRoutes::memory_cost(const HttpRequest& request)
{
    if (request.method() == verb::post)
        return synthesis_memory_cost(request.body().size());
    // A MaryTTS query carries its text in the target.
    return synthesis_memory_cost(path_of(request) == "/process" ? request.target().size() : 0);
}

std::string HttpRoutes::route(const HttpRequest& request) { return std::string(path_of(request)); }

HttpExchange HttpRoutes::handle(const HttpRequest& request, const AnswerStream& stream) const
{
    // Declared outside the lambda so that what a route noted before throwing is still there to
    // complete the exchange.
    AskedFor asked;
    // Calling the lambda at once lets every catch block return an exchange, while the code after
    // it runs for successes and failures alike. The std::exception handler has to stay last,
    // because it would also take the HttpErrors.
    HttpExchange exchange = [&] {
        try {
            return dispatch(request, stream, asked);
        } catch (const RequestCancelled&) {
            HttpExchange left;
            left.cancelled = true;
            left.outcome = client_left_outcome;
            return left;
        } catch (const HttpError& error) {
            return error_exchange(error.status(), error.what());
        } catch (const RenderError& error) {
            return error_exchange(http_status(error), error.what());
        } catch (const BadRequestError& error) {
            return error_exchange(status::bad_request, error.what());
        } catch (const std::exception& error) {
            return error_exchange(status::internal_server_error, failure_text(error.what()));
        }
    }();
    // Only gaps are filled: a route's own values win, since the voice that rendered may differ
    // from the one asked for. If rendering a text of 40 bytes throws, the error exchange has 0
    // here and gets the 40.
    if (exchange.voice.empty())
        exchange.voice = asked.voice;
    if (exchange.text_bytes == 0)
        exchange.text_bytes = asked.text_bytes;
    return exchange;
}

HttpExchange HttpRoutes::dispatch(const HttpRequest& request, const AnswerStream& stream, AskedFor& asked) const
{
    const std::string_view path = path_of(request);
    // Checked before the route lookup, so an unknown path under /api/ or /v1/ gets 401 without the
    // token and 404 with it. An empty token turns the check off, and paths outside the two
    // prefixes never need one.
    if (!token.empty() && (path.starts_with("/api/") || path.starts_with("/v1/"))) {
        // A missing header reads as an empty value and goes through the same comparison.
        const auto authorization = request[http::field::authorization];
        if (!bearer_token_matches(std::string_view(authorization.data(), authorization.size()), token)) {
            const std::string message = "Missing or wrong access token";
            HttpExchange refused = path.starts_with("/v1/")
                                       ? answer(status::unauthorized, json_type,
                                                openai_error_json(message, "invalid_request_error", ""))
                                       : error_exchange(status::unauthorized, message);
            // Needed for the /v1/ branch, whose answer() leaves the outcome at "ok".
            refused.outcome = message;
            refused.response.set(http::field::www_authenticate, "Bearer");
            return refused;
        }
    }
    const Route* route = find_route(request);
    if (!route) {
        if (!path_known(path_of(request)))
            return error_exchange(status::not_found, "Not found");
        HttpExchange refused = error_exchange(status::method_not_allowed, "Method not allowed");
        std::string allowed;
        // A 405 must list the methods the path does accept. They come in table order: PUT /process
        // gives "GET, POST".
        for (const Route& known : routes)
            if (known.path == path_of(request))
                allowed += (allowed.empty() ? "" : ", ") + std::string(http::to_string(known.method));
        refused.response.set(http::field::allow, allowed);
        return refused;
    }
    if (route->path == "/")
        return answer(status::ok, "text/html; charset=utf-8", std::string(page_html));
    if (route->path == "/api/voices")
        return answer(status::ok, json_type, voice_list_json(settings.rendering.config_path));
    if (route->path == "/api/speech")
        return speech(request, stream, asked);
    if (route->path == "/api/timings")
        return timings(request, asked);
    if (route->path == "/api/status")
        return answer(status::ok, json_type, status_json(status_sources));
    if (route->path == "/metrics")
        return answer(status::ok, "text/plain; version=0.0.4; charset=utf-8", metrics_text(status_sources));
    if (route->path == "/health")
        return answer(status::ok, json_type, R"({"status":"serving"})");
    if (route->path == "/ready")
        return readiness_answer(services.readiness.state());
    if (route->path == "/v1/audio/speech")
        return openai_speech(request, stream, asked);
    if (route->path == "/v1/audio/voices")
        return answer(status::ok, json_type, openai_voices_json(settings.rendering.config_path));
    if (route->path == "/v1/models")
        return answer(status::ok, json_type, openai_models_json());
    if (route->path == "/locales")
        return mary_locales();
    if (route->path == "/voices")
        return mary_voice_list();
    // find_route() has returned a row and the tests above took every other path, so this is
    // /process, by GET or POST.
    return mary_process(request, asked);
}

HttpExchange HttpRoutes::speech(const HttpRequest& request, const AnswerStream& stream, AskedFor& asked) const
{
    const SpeechBody body = parse_speech_request(request.body());
    const SpeechRequest& parsed = body.speech;
    // Noted before rendering, which may throw. If parsing throws, nothing is noted and the
    // exchange keeps an empty voice and 0 bytes.
    asked = {parsed.voice, parsed.text.size()};
    // Tested before body.stream, so a request that sets both gets events.
    if (body.events)
        return streamed_exchange(parsed, stream_speech_events(parsed, body.output, settings.rendering, services, stream));
    if (body.stream)
        return streamed_answer(parsed, body.output, stream);
    return whole_answer(parsed, body.output, format_name(body.output.format).mime_type);
}

HttpExchange HttpRoutes::whole_answer(const SpeechRequest& request, const AudioOutput& output,
                                      std::string_view content_type) const
{
    RenderedSpeech rendered = render_speech(request, settings.rendering, services);
    // Voice and duration are read before the rendering is moved into encoded_answer() below.
    const std::string voice = rendered.voice;
    // The duration uses the voice's own rate, not the output's: 32000 samples at 16000 Hz are 2.0
    // seconds. A rate of 0 gives 0.0 rather than a division by zero.
    const double seconds = rendered.sampling_rate > 0
                               ? static_cast<double>(rendered.utterance.samples.size()) / rendered.sampling_rate
                               : 0.0;
    HttpExchange exchange = answer(status::ok, content_type, encoded_answer(std::move(rendered), request, output));
    exchange.voice = voice;
    exchange.text_bytes = request.text.size();
    exchange.audio_seconds = seconds;
    return exchange;
}

HttpExchange HttpRoutes::streamed_answer(const SpeechRequest& request, const AudioOutput& output,
                                         const AnswerStream& stream) const
{
    EncodedStreamSink sink(stream, output);
    const StreamedSpeech streamed = render_phrases(request, settings.rendering, services, sink);
    // Sends what the encoder still holds, so it must follow the last phrase. If rendering throws,
    // this is skipped and the exception goes up to the caller's handlers.
    sink.finish();
    return streamed_exchange(request, streamed);
}

HttpExchange HttpRoutes::streamed_exchange(const SpeechRequest& request, const StreamedSpeech& streamed)
{
    HttpExchange exchange;
    exchange.streamed = true;
    exchange.voice = streamed.voice;
    exchange.text_bytes = request.text.size();
    exchange.audio_seconds = streamed.audio_seconds;
    return exchange;
}

HttpExchange HttpRoutes::timings(const HttpRequest& request, AskedFor& asked) const
{
    // Only the speech part of the body is used; its output format and streaming choices have no
    // effect on timings.
    SpeechRequest parsed = parse_speech_request(request.body()).speech;
    // Set whatever the body said, and before rendering, as the rendering is handed this request.
    parsed.f0_contour = true;
    asked = {parsed.voice, parsed.text.size()};
    const RenderedSpeech rendered = render_speech(parsed, settings.rendering, services);
    HttpExchange exchange = answer(status::ok, json_type, phone_timings_json(rendered));
    exchange.voice = rendered.voice;
    exchange.text_bytes = parsed.text.size();
    return exchange;
}

HttpExchange HttpRoutes::openai_speech(const HttpRequest& request, const AnswerStream& stream,
                                       AskedFor& asked) const
{
    try {
        OpenAiSpeechRequest parsed = parse_openai_request(request.body());
        // Noted before the voice is mapped on the next line, so a failure is logged with the name
        // the client sent.
        asked = {parsed.speech.voice, parsed.speech.text.size()};
        parsed.speech.voice = openai_voice(parsed.speech.voice, settings.rendering.config_path);
        switch (parsed.stream) {
        case OpenAiSpeechRequest::Stream::audio:
            return streamed_answer(parsed.speech, parsed.output, stream);
        case OpenAiSpeechRequest::Stream::sse: {
            // Each event carries the format's bytes as the encoder gives them.
            const AnswerStream events = [&stream](std::string_view, std::string piece) {
                // Wraps each encoded piece in an event and replaces the audio content type the
                // sink passes with that of an event stream.
                stream(event_stream_type, openai_audio_delta(piece));
            };
            HttpExchange exchange = streamed_answer(parsed.speech, parsed.output, events);
            // Comes after streamed_answer() has returned, and so after the encoder's last bytes. A
            // failed rendering throws past this line and the done event is not sent.
            stream(event_stream_type, openai_audio_done());
            return exchange;
        }
        case OpenAiSpeechRequest::Stream::none:
            break;
        }
        return whole_answer(parsed.speech, parsed.output, format_name(parsed.output.format).mime_type);
    } catch (const OpenAiRequestError& error) {
        HttpExchange refused = answer(status::bad_request, json_type,
                                      openai_error_json(error.what(), "invalid_request_error", error.param));
        refused.outcome = error.what();
        return refused;
    } catch (const RenderError& error) {
        const bool client_side = error.kind() == RenderError::Kind::client;
        // Names the request field at fault, which is known only for an unknown voice; other
        // failures leave it empty.
        const std::string param = error.cause() == RenderError::Cause::unknown_voice ? "voice" : "";
        HttpExchange refused =
            answer(http_status(error), json_type,
                   openai_error_json(error.what(), client_side ? "invalid_request_error" : "server_error", param));
        refused.outcome = error.what();
        return refused;
    }
}

HttpExchange HttpRoutes::mary_locales() const
{
    std::vector<std::string> locales;
    for (const MaryVoice& voice : mary_voices(settings.rendering.config_path))
        if (std::find(locales.begin(), locales.end(), voice.locale) == locales.end())
            locales.push_back(voice.locale);
    std::string body;
    for (const std::string& locale : locales)
        body += locale + "\n";
    return answer(status::ok, plain_type, std::move(body));
}

HttpExchange HttpRoutes::mary_voice_list() const
{
    std::string body;
    for (const MaryVoice& voice : mary_voices(settings.rendering.config_path))
        body += voice.name + " " + voice.locale + " " + voice.gender + "\n";
    return answer(status::ok, plain_type, std::move(body));
}

HttpExchange HttpRoutes::mary_process(const HttpRequest& request, AskedFor& asked) const
{
    const std::string_view target(request.target().data(), request.target().size());
    const std::size_t question = target.find('?');
    // Without a '?' an empty view is parsed; adding 1 to npos would wrap to 0 and parse the path
    // as parameters.
    std::map<std::string, std::string> parameters =
        parse_form(question == std::string_view::npos ? std::string_view() : target.substr(question + 1));
    // merge() leaves keys that are already present alone, so a parameter given in both places
    // keeps its value from the query.
    if (request.method() == verb::post)
        parameters.merge(parse_form(request.body()));
    // Read straight from the parameters, ahead of parse_mary_request(), so that a request it
    // refuses is still logged with its voice and text length.
    if (const auto voice = parameters.find("VOICE"); voice != parameters.end())
        asked.voice = voice->second;
    if (const auto text = parameters.find("INPUT_TEXT"); text != parameters.end())
        asked.text_bytes = text->second.size();
    try {
        const SpeechRequest parsed = parse_mary_request(parameters, mary_voices(settings.rendering.config_path));
        // A default AudioOutput, with the content type named here instead of being looked up from
        // the format.
        return whole_answer(parsed, AudioOutput{}, "audio/x-wav");
    } catch (const BadRequestError& error) {
        // Caught here because handle() would answer the same errors in JSON. Exceptions of other
        // types still go there.
        return plain_refusal(status::bad_request, error.what());
    } catch (const RenderError& error) {
        return plain_refusal(http_status(error), error.what());
    } catch (const HttpError& error) {
        return plain_refusal(error.status(), error.what());
    }
}

} // namespace tts
