/*
 * Turns the JSON body of a speech request into a SpeechBody, checking types and ranges member by
 * member. The first fault ends the parse with an exception, so a caller never gets a half-filled
 * request. Members that are not looked up are passed over without complaint.
 */
#include "http/speech_request_json.h"

#include "audio/answer_rate.h"
#include "audio/audio_choice_error.h"
#include "audio/audio_format.h"
#include "markup/ssml_reader.h"
#include "speech/text_limits.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace tts {
namespace {

using nlohmann::json;

[[noreturn]] void refuse(const std::string& reason) { throw BadRequestError(failure_text(reason)); }

// The member `key` of `object` as a string; `fallback` when absent.
std::string string_member(const json& object, const char* key, bool required)
{
    // Null counts as present here and is refused as not being a string, even for an optional
    // member.
    const auto found = object.find(key);
    if (found == object.end()) {
        if (required)
            refuse(std::string("Missing \"") + key + "\"");
        return {};
    }
    if (!found->is_string())
        refuse(std::string("\"") + key + "\" must be a string");
    return found->get<std::string>();
}

double ranged_number(const json& object, const char* key, double low, double high)
{
    const auto found = object.find(key);
    if (found == object.end())
        refuse(std::string("Missing \"prosody.") + key + "\"");
    if (!found->is_number())
        refuse(std::string("\"prosody.") + key + "\" must be a number");
    const double value = found->get<double>();
    // Both ends of the range are allowed. The finite test matters because NaN would slip through
    // the two comparisons.
    if (!std::isfinite(value) || value < low || value > high)
        refuse(std::string("\"prosody.") + key + "\" out of range");
    return value;
}

Prosody parse_prosody(const json& object)
{
    if (!object.is_object())
        refuse("\"prosody\" must be an object");
    // All four numbers are required; the first one missing or out of range ends the parse.
    Prosody prosody;
    prosody.f0_start = ranged_number(object, "f0_start", -max_pitch_shift_semitones, max_pitch_shift_semitones);
    prosody.f0_finish = ranged_number(object, "f0_finish", -max_pitch_shift_semitones, max_pitch_shift_semitones);
    prosody.speed_start = ranged_number(object, "speed_start", min_duration_factor, max_duration_factor);
    prosody.speed_finish = ranged_number(object, "speed_finish", min_duration_factor, max_duration_factor);
    return prosody;
}

} // namespace

SpeechBody parse_speech_request(std::string_view body)
{
    const json document = json::parse(body.begin(), body.end(), nullptr, false);
    if (document.is_discarded())
        refuse("Invalid JSON");
    if (!document.is_object())
        refuse("The body must be a JSON object");
    SpeechBody parsed;
    SpeechRequest& request = parsed.speech;
    // Presence is what counts, not the value: a null ssml beside a text is refused too.
    if (document.contains("text") && document.contains("ssml"))
        refuse("Give only one of \"text\" and \"ssml\"");
    if (document.contains("ssml")) {
        try {
            request.markup = read_markup(string_member(document, "ssml", true), max_text_bytes);
        } catch (const MarkupError& error) {
            // The markup reader's message goes out as it stands, without failure_text around it.
            throw BadRequestError(error.what());
        }
        // The text taken from the markup fills the usual member, so code that reads text, such as
        // the memory estimate, works for both forms.
        request.text = request.markup->text;
    } else {
        request.text = string_member(document, "text", true);
    }
    request.voice = string_member(document, "voice", false);
    request.emotion = string_member(document, "emotion", false);
    // Null is taken as absent here, unlike stream and events, where it is refused as not boolean.
    if (const auto prosody = document.find("prosody"); prosody != document.end() && !prosody->is_null())
        request.prosody = parse_prosody(*prosody);
    if (const auto stream = document.find("stream"); stream != document.end()) {
        if (!stream->is_boolean())
            refuse("\"stream\" must be true or false");
        parsed.stream = stream->get<bool>();
    }
    // An AudioChoiceError from either member is turned into the same kind of refusal as the other
    // faults.
    try {
        if (const auto format = document.find("format"); format != document.end()) {
            if (!format->is_string())
                refuse("\"format\" must be a string");
            parsed.output.format = parse_audio_format(format->get_ref<const std::string&>());
        }
        if (const auto rate = document.find("sample_rate"); rate != document.end()) {
            // A rate written as 16000.0 is floating point to the parser and is refused.
            if (!rate->is_number_integer())
                refuse("\"sample_rate\" must be a whole number");
            parsed.output.sample_rate = check_answer_rate(rate->get<std::int64_t>());
        }
    } catch (const AudioChoiceError& error) {
        refuse(error.what());
    }
    // Must follow the block above, since the rate is worked out from the format and sample rate
    // chosen there.
    request.sampling_rate = encoded_rate(parsed.output);
    if (const auto events = document.find("events"); events != document.end()) {
        if (!events->is_boolean())
            refuse("\"events\" must be true or false");
        parsed.events = events->get<bool>();
    }
    return parsed;
}

} // namespace tts
