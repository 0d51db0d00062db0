/*
 * Maps one request line to one Answer: a text head and, for synthesized speech, a WAVE body.
 * handle_request tries the commands first and treats everything else as text to speak. The handler
 * keeps no data of its own between requests; what a connection has chosen lives in the
 * ConnectionState passed in, where the voice can be set once.
 */
#include "server/request_handler.h"

#include "audio/wave_file.h"
#include "slicing/slice_boundary.h"
#include "speech/request_memory.h"
#include "speech/text_limits.h"
#include "speech/voice_selection.h"
#include "voice/configuration.h"

namespace tts {
namespace {

constexpr std::string_view voice_list_command = "voice-list";
// The trailing space is part of the match, so a bare "set-voice" is spoken as text. The other two
// commands must match the whole line, and even a carriage return before the line feed makes them
// text.
constexpr std::string_view set_voice_command = "set-voice ";
constexpr std::string_view get_voice_command = "get-voice";

const std::string ok_response = "ok\n";
const std::string already_initialized_response = "error Already initialized\n";
const std::string cannot_open_configuration_response = "error " + std::string(cannot_open_configuration_text) + "\n";
const std::string exception_response = "error " + std::string(exception_text) + "\n";

// The text part of a text line: everything after the first "@", else the whole line.
std::string_view text_part(std::string_view line)
{
    // Only the first "@" splits: "a@b@c" has the prefix "a" and the text "b@c".
    const std::size_t at = line.find('@');
    return at == std::string_view::npos ? line : line.substr(at + 1);
}

// One error line: line breaks in the message become spaces.
std::string detail_response(std::string message) { return "error " + failure_text(std::move(message)) + "\n"; }

} // namespace

RequestHandler::RequestHandler(const RenderSettings& settings, SpeechServices& services)
    : settings(settings), services(services)
{
}

bool RequestHandler::is_immediate(std::string_view line) { return line == get_voice_command; }

std::string_view RequestHandler::kind(std::string_view line)
{
    if (line == voice_list_command)
        return "voice-list";
    if (line.starts_with(set_voice_command))
        return "set-voice";
    if (line == get_voice_command)
        return "get-voice";
    return "text";
}

std::size_t RequestHandler::text_bytes(std::string_view line)
{
    return kind(line) == "text" ? text_part(line).size() : 0;
}

std::string_view RequestHandler::requested_voice(std::string_view line)
{
    return line.starts_with(set_voice_command) ? line.substr(set_voice_command.size()) : std::string_view();
}

std::size_t RequestHandler::memory_cost(std::string_view line)
{
    // These commands synthesize nothing and are charged as an empty text.
    if (line == voice_list_command || line.starts_with(set_voice_command))
        return synthesis_memory_cost(0);
    return synthesis_memory_cost(text_part(line).size());
}

Answer RequestHandler::handle_request(std::string_view line, ConnectionState& state) const
{
    if (line == voice_list_command)
        return {handle_voice_list(), {}};
    if (line.starts_with(set_voice_command))
        return {handle_set_voice(line.substr(set_voice_command.size()), state), {}};
    if (line == get_voice_command)
        return {handle_get_voice(state), {}};
    // The first text line selects a voice implicitly, with an empty name. On failure its error
    // line becomes the answer and the state stays uninitialized, so the next text line tries
    // again; on success a later set-voice is refused.
    if (!state.initialized) {
        std::string selection = handle_set_voice({}, state);
        if (selection != ok_response)
            return {std::move(selection), {}};
    }
    return handle_text(line, state);
}

std::string RequestHandler::handle_voice_list() const
{
    ConfigTree tree;
    try {
        tree = read_configuration(settings.config_path);
    } catch (const ConfigurationOpenError&) {
        return cannot_open_configuration_response;
    } catch (const std::exception&) {
        return exception_response;
    }
    std::string list;
    // Two names a and b give "ok a;b\n"; no names give "ok \n".
    for (const std::string& name : voice_names(tree)) {
        if (!list.empty())
            list += ';';
        list += name;
    }
    return "ok " + list + "\n";
}

std::string RequestHandler::handle_set_voice(std::string_view name, ConnectionState& state) const
{
    if (state.initialized)
        return already_initialized_response;
    try {
        SelectedVoice selected = select_voice(settings.config_path, name, settings.default_voice, services);
        // The state changes only after select_voice has returned, so a failed selection leaves the
        // client free to try another name.
        state.synthesizer.emplace(std::move(selected.synthesizer));
        state.initialized = true;
        state.voice_name = std::move(selected.name);
        return ok_response;
    } catch (const VoiceSelectionError& error) {
        return "error " + std::string(error.what()) + "\n";
    }
}

std::string RequestHandler::handle_get_voice(const ConnectionState& state) const
{
    return "ok " + state.voice_name + "\n";
}

Answer RequestHandler::handle_text(std::string_view line, ConnectionState& state) const
{
    const std::size_t at = line.find('@');
    const std::string_view prefix = at == std::string_view::npos ? std::string_view() : line.substr(0, at);
    const std::string_view text = text_part(line);
    if (std::optional<std::string> problem = text_problem(prefix, text))
        return {detail_response(std::move(*problem)), {}};
    try {
        RenderedUtterance utterance =
            state.synthesizer->synthesize(services.transcriber, std::string(text), std::string(prefix));
        const int rate = state.synthesizer->sampling_rate();
        Answer answer;
        // Must come before the samples are moved into the encoder. 44100 samples at rate 22050
        // give 2.0 seconds; a rate of zero gives 0.0 instead of a division by zero.
        answer.audio_seconds = rate > 0 ? static_cast<double>(utterance.samples.size()) / rate : 0.0;
        answer.body = encode_wave_file(std::move(utterance.samples), rate,
                                       std::string(text), std::string(prefix));
        // Built after the body because it announces the body's length: 1000 bytes give "ok
        // 1000\n", which tells the client where the binary part ends.
        answer.head = "ok " + std::to_string(answer.body.size()) + "\n";
        return answer;
    } catch (const std::exception& error) {
        return {detail_response(error.what()), {}};
    } catch (const RequestCancelled&) {
        // Keeps the catch-all below from turning a cancellation into an error line. It is reached
        // only while RequestCancelled does not derive from std::exception, whose handler comes
        // first.
        throw;
    } catch (...) {
        return {detail_response("Unknown failure"), {}};
    }
}

} // namespace tts
