#include "server/request_handler.h"

#include "audio/sound_file_encoder.h"
#include "voice/configuration.h"

#include <sndfile.h>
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

RequestHandler::RequestHandler(const ServerSettings& settings) : settings(settings) {}

std::string RequestHandler::handle_request(std::string_view line, ConnectionState& state) const
{
    if (line == voice_list_command)
        return handle_voice_list();
    if (line.starts_with(set_voice_command))
        return handle_set_voice(line.substr(set_voice_command.size()), state);
    if (line == get_voice_command)
        return handle_get_voice(state);
    if (!state.initialized) {
        std::string selection = handle_set_voice({}, state);
        if (selection != ok_response)
            return selection;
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
        state.synthesizer.load_voice(config_dir, *voice);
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

std::string RequestHandler::handle_text(std::string_view line, ConnectionState& state) const
{
    const std::size_t at = line.find('@');
    const std::string_view prefix = at == std::string_view::npos ? std::string_view() : line.substr(0, at);
    const std::string_view text = at == std::string_view::npos ? line : line.substr(at + 1);
    if (text.size() > max_text_bytes)
        return detail_response("Text too long (at most " + std::to_string(max_text_bytes) + " bytes)");
    if (!is_utf8(prefix) || !is_utf8(text))
        return detail_response("Invalid UTF-8");
    try {
        const std::vector<std::int16_t> samples =
            state.synthesizer.synthesize(std::string(text), std::string(prefix), settings.festival_dir);
        SoundFileEncoder encoder;
        encoder.sample_rate = state.synthesizer.sampling_rate();
        encoder.set_frame_count(samples.size());
        if (!samples.empty())
            encoder.write_samples(0, samples);
        encoder.set_string(SF_STR_TITLE, std::string(text));
        encoder.set_string(SF_STR_COMMENT, std::string(prefix));
        encoder.convert_to_16k();
        const std::string file = encoder.write_to_stream();
        return "ok " + std::to_string(file.size()) + "\n" + file;
    } catch (const std::exception& error) {
        return detail_response(error.what());
    } catch (...) {
        return detail_response({});
    }
}

} // namespace tts
