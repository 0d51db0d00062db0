#include "speech/speech_request.h"

#include "voice/configuration.h"

#include <utf8.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <utility>

namespace tts {
namespace {

constexpr std::string_view detail_prefix = "Exception. Detail: ";

// Peak memory of a request: a fixed part for the voice and the request's bookkeeping,
// and per byte of text what its labels, states, parameters, samples and WAVE file take at
// most. A 16384-byte English line (24 minutes of speech) peaked at 19 KiB per text byte
// with the 32 kHz slt voice; a 48 kHz voice takes up to 1.5 times that, plus a margin.
constexpr std::size_t request_base_bytes = 8 << 20;
constexpr std::size_t bytes_per_text_byte = 32 << 10;
// A second of pause holds samples and their conversions only.
constexpr std::size_t bytes_per_pause_second = 1 << 20;

} // namespace

bool is_utf8(std::string_view text) { return utf8::is_valid(text.begin(), text.end()); }

SelectedVoice select_voice(const std::string& config_path, std::string_view requested,
                           std::string_view default_voice, SpeechServices& services)
{
    try {
        const ConfigTree tree = read_configuration(config_path);
        services.warm.configuration_read(config_path, tree);
        if (!is_utf8(requested))
            throw VoiceSelectionError(std::string(exception_text));
        const std::optional<ConfigTree> voice = select_voice_node(tree, requested, default_voice);
        if (!voice)
            throw VoiceSelectionError(std::string(unknown_voice_text));
        const std::filesystem::path config_dir = std::filesystem::path(config_path).parent_path();
        std::shared_ptr<const Voice> loaded = services.voices.acquire(config_dir, *voice);
        services.transcriber.check(*loaded);
        return {Synthesizer(std::move(loaded)), ascii_lower(voice->get<std::string>("name", ""))};
    } catch (const VoiceSelectionError&) {
        throw;
    } catch (const ConfigurationOpenError&) {
        throw VoiceSelectionError(std::string(cannot_open_configuration_text));
    } catch (...) {
        throw VoiceSelectionError(std::string(exception_text));
    }
}

std::string failure_text(std::string message)
{
    std::replace(message.begin(), message.end(), '\r', ' ');
    std::replace(message.begin(), message.end(), '\n', ' ');
    return std::string(detail_prefix) + message;
}

std::optional<std::string> text_problem(std::string_view emotion_request, std::string_view text)
{
    if (text.size() > max_text_bytes)
        return "Text too long (at most " + std::to_string(max_text_bytes) + " bytes)";
    if (!is_utf8(emotion_request) || !is_utf8(text))
        return "Invalid UTF-8";
    return std::nullopt;
}

std::size_t synthesis_memory_cost(std::size_t text_bytes)
{
    return request_base_bytes + std::min(text_bytes, max_text_bytes) * bytes_per_text_byte;
}

std::size_t synthesis_memory_cost(std::size_t text_bytes, double duration_factor, std::uint64_t pause_milliseconds)
{
    const double speech = static_cast<double>(std::min(text_bytes, max_text_bytes) * bytes_per_text_byte) *
                          std::max(duration_factor, 1.0);
    return request_base_bytes + static_cast<std::size_t>(speech) +
           static_cast<std::size_t>(pause_milliseconds * bytes_per_pause_second / 1000);
}

} // namespace tts
