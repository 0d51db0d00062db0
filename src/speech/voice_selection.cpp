/*
 * Turns a configuration path and a requested name into a loaded voice with its synthesizer. The
 * configuration is read again at each call, shown to the warm keeper and searched for the entry;
 * the entry is then loaded through the voice cache and checked by the transcriber. Whatever is
 * thrown on the way leaves as a VoiceSelectionError.
 */
#include "speech/voice_selection.h"

#include "speech/text_limits.h"
#include "voice/configuration.h"

#include <filesystem>
#include <memory>
#include <utility>

namespace tts {
namespace {

std::string cause_text(VoiceSelectionError::Cause cause)
{
    switch (cause) {
    case VoiceSelectionError::Cause::configuration_unreadable:
        return std::string(cannot_open_configuration_text);
    case VoiceSelectionError::Cause::unknown_voice:
        return std::string(unknown_voice_text);
    case VoiceSelectionError::Cause::voice_unusable:
        break;
    }
    return std::string(exception_text);
}

} // namespace

VoiceSelectionError::VoiceSelectionError(Cause cause) : std::runtime_error(cause_text(cause)), cause_(cause) {}

SelectedVoice select_voice(const std::string& config_path, std::string_view requested,
                           std::string_view default_voice, SpeechServices& services)
{
    using Cause = VoiceSelectionError::Cause;
    try {
        const ConfigTree tree = read_configuration(config_path);
        // Comes before the name is looked up, so that a request for an unknown voice still shows
        // the keeper a changed configuration.
        services.warm.configuration_read(config_path, tree);
        if (!is_utf8(requested))
            throw VoiceSelectionError(Cause::voice_unusable);
        const std::optional<ConfigTree> voice = select_voice_node(tree, requested, default_voice);
        if (!voice)
            throw VoiceSelectionError(Cause::unknown_voice);
        const std::filesystem::path config_dir = std::filesystem::path(config_path).parent_path();
        std::shared_ptr<const Voice> loaded = services.voices.acquire(config_dir, *voice);
        services.transcriber.check(*loaded);
        return {Synthesizer(std::move(loaded)), ascii_lower(voice->get<std::string>("name", ""))};
    } catch (const VoiceSelectionError&) {
        // Must precede the catch-all, which would turn unknown_voice into voice_unusable.
        throw;
    } catch (const ConfigurationOpenError&) {
        throw VoiceSelectionError(Cause::configuration_unreadable);
    } catch (...) {
        throw VoiceSelectionError(Cause::voice_unusable);
    }
}

} // namespace tts
