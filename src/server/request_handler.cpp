#include "server/request_handler.h"

#include "audio/wave_file.h"
#include "voice/configuration.h"

#include <utf8.h>

#include <algorithm>
#include <filesystem>

namespace tts {
namespace {

constexpr std::string_view voice_list_command = "voice-list";
constexpr std::string_view set_voice_command = "set-voice ";
constexpr std::string_view get_voice_command = "get-voice";

const std::string ok_response = "ok\n";
const std::string already_initialized_response = "error Already initialized\n";
const std::string cannot_open_configuration_response = "error Can't open configuration file\n";
const std::string exception_response = "error Exception\n";
const std::string unknown_voice_response = "error Unknown voice\n";
constexpr std::string_view detail_prefix = "error Exception. Detail: ";

// Peak memory of a request: a fixed part for the voice and the request's bookkeeping,
// and per byte of text what its labels, parameters, samples and WAVE file take at most.
// A 16384-byte English line (24 minutes of speech) peaked at 116 KiB per text byte with
// the 32 kHz slt voice; a 48 kHz voice takes 1.5 times that, plus a margin.
constexpr std::size_t request_base_bytes = 8 << 20;
constexpr std::size_t bytes_per_text_byte = 192 << 10;

// The text part of a text line: everything after the first "@", else the whole line.
std::string_view text_part(std::string_view line)
{
    const std::size_t at = line.find('@');
    return at == std::string_view::npos ? line : line.substr(at + 1);
}

bool is_utf8(std::string_view text) { return utf8::is_valid(text.begin(), text.end()); }

// One error line: line breaks in the message become spaces.
std::string detail_response(std::string message)
{
    std::replace(message.begin(), message.end(), '\r', ' ');
    std::replace(message.begin(), message.end(), '\n', ' ');
    std::string response(detail_prefix);
    response += message;
    response += '\n';
    return response;
}

} // namespace

RequestHandler::RequestHandler(const ServerSettings& settings, SpeechServices& services)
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

std::size_t RequestHandler::memory_cost(std::string_view line)
{
    if (line == voice_list_command || line.starts_with(set_voice_command))
        return request_base_bytes;
    return request_base_bytes + std::min(text_part(line).size(), max_text_bytes) * bytes_per_text_byte;
}

Answer RequestHandler::handle_request(std::string_view line, ConnectionState& state) const
{
    if (line == voice_list_command)
        return {handle_voice_list(), {}};
    if (line.starts_with(set_voice_command))
        return {handle_set_voice(line.substr(set_voice_command.size()), state), {}};
    if (line == get_voice_command)
        return {handle_get_voice(state), {}};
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
        const ConfigTree tree = read_configuration(settings.config_path);
        if (!is_utf8(name))
            return exception_response;
        const std::optional<ConfigTree> voice = select_voice_node(tree, name, settings.default_voice);
        if (!voice)
            return unknown_voice_response;
        const std::filesystem::path config_dir = std::filesystem::path(settings.config_path).parent_path();
        state.synthesizer.emplace(services.voices.acquire(config_dir, *voice));
        state.initialized = true;
        state.voice_name = ascii_lower(voice->get<std::string>("name", ""));
        return ok_response;
    } catch (const ConfigurationOpenError&) {
        return cannot_open_configuration_response;
    } catch (...) {
        return exception_response;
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
    if (text.size() > max_text_bytes)
        return {detail_response("Text too long (at most " + std::to_string(max_text_bytes) + " bytes)"), {}};
    if (!is_utf8(prefix) || !is_utf8(text))
        return {detail_response("Invalid UTF-8"), {}};
    try {
        RenderedUtterance utterance =
            state.synthesizer->synthesize(services.transcriber, std::string(text), std::string(prefix));
        const int rate = state.synthesizer->sampling_rate();
        Answer answer;
        answer.audio_seconds = rate > 0 ? static_cast<double>(utterance.samples.size()) / rate : 0.0;
        answer.body = encode_wave_file(std::move(utterance.samples), rate,
                                       std::string(text), std::string(prefix));
        answer.head = "ok " + std::to_string(answer.body.size()) + "\n";
        return answer;
    } catch (const std::exception& error) {
        return {detail_response(error.what()), {}};
    } catch (...) {
        return {detail_response("Unknown failure"), {}};
    }
}

} // namespace tts
