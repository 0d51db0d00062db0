/*
 * Decides which voices the module offers and which one speaks a message. The server's list is
 * parsed into name and locale pairs, which offered_voices passes on unless the configuration names
 * voices of its own. choose_voice then goes from the most specific request to the least: voice
 * name, configured voice for the language, offered voice for the language, default.
 */
#include "speechd_module/voice_choice.h"

#include "platform/language_tag.h"

#include <algorithm>
#include <sstream>

namespace tts::speechd {

std::vector<OfferedVoice> parse_server_voices(std::string_view body)
{
    std::vector<OfferedVoice> voices;
    std::istringstream lines{std::string(body)};
    std::string name, locale, rest;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        // Lines with fewer than two words are skipped; words after the locale are ignored.
        if (!(words >> name >> locale))
            continue;
        std::replace(locale.begin(), locale.end(), '_', '-');
        voices.push_back({name, locale});
    }
    return voices;
}

std::vector<OfferedVoice> offered_voices(const ModuleConfig& config, const std::vector<OfferedVoice>& server_voices)
{
    if (config.voices.empty())
        return server_voices;
    std::vector<OfferedVoice> voices;
    for (const AddedVoice& added : config.voices) {
        const OfferedVoice voice{added.server_voice, added.language};
        // Two symbolic names for the same server voice and language give one entry, in the order
        // of first appearance.
        if (std::find(voices.begin(), voices.end(), voice) == voices.end())
            voices.push_back(voice);
    }
    return voices;
}

std::string choose_voice(const ModuleSettings& settings, const ModuleConfig& config,
                         const std::vector<OfferedVoice>& offered)
{
    // A name that is not offered is no error; the choice goes on by language.
    if (!settings.synthesis_voice.empty())
        for (const OfferedVoice& voice : offered)
            if (equals_ignoring_ascii_case(voice.name, settings.synthesis_voice))
                return voice.name;
    if (!settings.language.empty()) {
        const std::string& wanted = settings.language;
        const AddedVoice* first_added = nullptr;
        for (const AddedVoice& added : config.voices) {
            if (!locale_speaks(added.language, wanted))
                continue;
            if (added.symbolic == settings.voice_type)
                return added.server_voice;
            // Remembered in case no entry for this language has the symbolic voice asked for.
            if (!first_added)
                first_added = &added;
        }
        if (first_added)
            return first_added->server_voice;
        // An exact tag wins over an earlier voice that merely speaks the language, hence two
        // passes.
        for (const OfferedVoice& voice : offered)
            if (same_language_tag(voice.language, wanted))
                return voice.name;
        for (const OfferedVoice& voice : offered)
            if (locale_speaks(voice.language, wanted))
                return voice.name;
    }
    return config.default_voice;
}

} // namespace tts::speechd
