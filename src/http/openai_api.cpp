/*
 * Translates between OpenAI's speech API and the server's own requests: a JSON body becomes an
 * OpenAiSpeechRequest, and errors, lists and audio become the JSON or event text those clients
 * read. Parsing stops at the first bad member by throwing OpenAiRequestError, whose message and
 * param fit openai_error_json. No state is kept between calls; the voice functions read the
 * configuration anew when they need it.
 */
#include "http/openai_api.h"

#include "audio/audio_choice_error.h"
#include "audio/audio_format.h"
#include "http/instructed_emotion.h"
#include "platform/ascii_case.h"
#include "platform/base64.h"
#include "rendering/request_configuration.h"
#include "voice/configuration.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace tts {
namespace {

using nlohmann::json;

constexpr double min_openai_speed = 0.25;
constexpr double max_openai_speed = 4.0;

// The voices OpenAI's speech endpoint offers.
constexpr std::array<std::string_view, 11> openai_voice_names = {
    "alloy", "ash", "ballad", "coral", "echo", "fable", "nova", "onyx", "sage", "shimmer", "verse"};
// The speech models OpenAI's clients ask for; any model is served by the voices here.
constexpr std::array<std::string_view, 3> openai_models = {"tts-1", "tts-1-hd", "gpt-4o-mini-tts"};
constexpr std::string_view model_owner = "tts-server";

[[noreturn]] void refuse_openai(const std::string& message, const std::string& param)
{
    throw OpenAiRequestError(message, param);
}

// An explicit null counts as an absent member, so an optional one given as null yields an empty
// string. A required member that is an empty string passes here.
std::string openai_string(const json& document, const char* key, bool required)
{
    const auto found = document.find(key);
    if (found == document.end() || found->is_null()) {
        if (required)
            refuse_openai(std::string("Missing required parameter: '") + key + "'.", key);
        return {};
    }
    if (!found->is_string())
        refuse_openai(std::string("Invalid type for '") + key + "': expected a string.", key);
    return found->get<std::string>();
}

} // namespace

OpenAiSpeechRequest parse_openai_request(std::string_view body)
{
    // With exceptions turned off, a syntax error gives a discarded value. Arrays and bare values
    // are refused too, since the lookups below need an object.
    const json document = json::parse(body.begin(), body.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object())
        refuse_openai("We could not parse the JSON body of your request.", "");
    OpenAiSpeechRequest request;
    request.speech.text = openai_string(document, "input", true);
    request.speech.voice = openai_string(document, "voice", false);
    if (const std::string format = openai_string(document, "response_format", false); !format.empty()) {
        try {
            request.output.format = parse_audio_format(format);
        } catch (const AudioChoiceError& error) {
            refuse_openai(error.what(), "response_format");
        }
    }
    // The rate depends on the chosen format, so this must come after response_format has been
    // read.
    request.speech.sampling_rate = encoded_rate(request.output);
    if (const auto speed = document.find("speed"); speed != document.end() && !speed->is_null()) {
        if (!speed->is_number())
            refuse_openai("Invalid type for 'speed': expected a number.", "speed");
        const double value = speed->get<double>();
        if (!std::isfinite(value) || value < min_openai_speed || value > max_openai_speed)
            refuse_openai("'speed' must be between 0.25 and 4.", "speed");
        // Speed is turned into a duration factor: 2 gives 0.5, half as long, and 0.25 gives 4. At
        // exactly 1 no prosody is set, as if no speed had been given.
        if (value != 1.0)
            request.speech.prosody = Prosody{0.0, 0.0, 1.0 / value, 1.0 / value};
    }
    if (const auto emotion = instructed_emotion(openai_string(document, "instructions", false))) {
        request.speech.emotion = emotion->emotion_request;
        request.speech.emotion_intensity = emotion->intensity;
    }
    // An empty string acts like an absent member and leaves the stream at none.
    const std::string stream = openai_string(document, "stream_format", false);
    if (stream == "audio")
        request.stream = OpenAiSpeechRequest::Stream::audio;
    else if (stream == "sse")
        request.stream = OpenAiSpeechRequest::Stream::sse;
    else if (!stream.empty())
        refuse_openai("Invalid value for 'stream_format': expected 'audio' or 'sse'.", "stream_format");
    return request;
}

std::string openai_error_json(const std::string& message, const std::string& type, const std::string& param)
{
    // An inner list of two that starts with a string becomes a member, so these braces build
    // objects. An empty param is written as null.
    const json body = {{"error",
                        {{"message", message},
                         {"type", type},
                         {"param", param.empty() ? json(nullptr) : json(param)},
                         {"code", nullptr}}}};
    // A strict dump would throw on a message that is not valid UTF-8; replace substitutes the bad
    // bytes instead.
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string openai_voice(const std::string& requested, const std::string& config_path)
{
    const std::string lowered = ascii_lower(requested);
    // Case is ignored on both sides, so Alloy and alloy match. The configuration is read only for
    // a name in OpenAI's list; any other name is returned without checking that such a voice
    // exists.
    if (std::find(openai_voice_names.begin(), openai_voice_names.end(), lowered) == openai_voice_names.end())
        return requested;
    for (const std::string& name : voice_names(read_request_configuration(config_path)))
        if (ascii_lower(name) == lowered)
            return requested;
    return {};
}

std::string openai_voices_json(const std::string& config_path)
{
    return json{{"voices", voice_names(read_request_configuration(config_path))}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string openai_models_json()
{
    json models = json::array();
    for (const std::string_view model : openai_models)
        models.push_back({{"id", model}, {"object", "model"}, {"created", 0}, {"owned_by", model_owner}});
    return json{{"object", "list"}, {"data", std::move(models)}}.dump();
}

std::string openai_audio_delta(std::string_view audio_bytes)
{
    // The event's kind stands in the JSON's type member, with no event line; the blank line ends
    // the event.
    return "data: " + json{{"type", "speech.audio.delta"}, {"audio", base64_encode(audio_bytes)}}.dump() + "\n\n";
}

std::string openai_audio_done()
{
    // This server counts no tokens.
    const json usage = {{"input_tokens", 0}, {"output_tokens", 0}, {"total_tokens", 0}};
    return "data: " + json{{"type", "speech.audio.done"}, {"usage", usage}}.dump() + "\n\n";
}

} // namespace tts
