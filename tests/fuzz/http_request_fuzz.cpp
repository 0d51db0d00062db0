// Bodies and query strings of HTTP requests, as clients may send them, through the
// parsers of the JSON API, the OpenAI-compatible request and the MaryTTS form: each
// either gives a request within the documented ranges or refuses with the error its
// front end answers; nothing else escapes.

#include "fuzz_check.h"
#include "http/marytts_api.h"
#include "http/openai_api.h"
#include "http/speech_request_json.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tts {
namespace {

using fuzz::require;

constexpr std::string_view failure_prefix = "Exception. Detail: ";

// Both ends of each range count as inside. Every comparison with NaN is false, so a NaN in one of
// the four values makes the result false and is reported like a value out of range.
bool prosody_in_range(const Prosody& prosody)
{
    const auto pitch_ok = [](double value) {
        return value >= -max_pitch_shift_semitones && value <= max_pitch_shift_semitones;
    };
    const auto factor_ok = [](double value) { return value >= min_duration_factor && value <= max_duration_factor; };
    return pitch_ok(prosody.f0_start) && pitch_ok(prosody.f0_finish) && factor_ok(prosody.speed_start) &&
           factor_ok(prosody.speed_finish);
}

// Only BadRequestError counts as a refusal. Another exception type passes through uncaught and
// ends the run, so libFuzzer keeps that input as well.
void check_speech_request(std::string_view body)
{
    try {
        const SpeechRequest request = parse_speech_request(body).speech;
        require(!request.prosody || prosody_in_range(*request.prosody), "prosody out of range accepted");
    } catch (const BadRequestError& error) {
        require(std::string_view(error.what()).starts_with(failure_prefix), "refusal without its prefix",
                error.what());
    }
}

void check_openai_request(std::string_view body)
{
    try {
        const OpenAiSpeechRequest request = parse_openai_request(body);
        // A request without prosody passes; when prosody is present, all four of its values are
        // held to the same limits as in the JSON API.
        require(!request.speech.prosody || prosody_in_range(*request.speech.prosody), "speed out of range accepted");
    } catch (const OpenAiRequestError& error) {
        require(*error.what() != '\0', "refusal without a message");
    }
}

void check_mary_request(std::string_view query)
{
    const std::map<std::string, std::string> parameters = parse_form(query);
    // An empty value is allowed here, an empty name is not.
    for (const auto& [name, value] : parameters)
        require(!name.empty(), "empty parameter name");
    const std::vector<MaryVoice> voices = {{"slt", "en_US", "female"}, {"plain", "und", "unknown"}};
    try {
        const SpeechRequest request = parse_mary_request(parameters, voices);
        // at() throws std::out_of_range for a missing key, which the handler below does not catch,
        // so accepting a form that lacks one of these parameters also ends the run.
        require(parameters.at("INPUT_TYPE") == "TEXT" && parameters.at("OUTPUT_TYPE") == "AUDIO",
                "other input or output type accepted");
        require(request.text == parameters.at("INPUT_TEXT"), "text changed on the way");
    } catch (const BadRequestError& error) {
        require(*error.what() != '\0', "refusal without a reason");
    }
}

} // namespace
} // namespace tts

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // All three parsers get the same bytes. Each check handles its own refusal, so input that is
    // not valid JSON still reaches the form parser.
    tts::check_speech_request(input);
    tts::check_openai_request(input);
    tts::check_mary_request(input);
    return 0;
}
