/*
 * Looks through the "voice" entries of the configuration in file order, either from a language to
 * a voice name or from a name to its locale.
 */
#include "voice/voice_language.h"

namespace tts {

std::string voice_of_language(const ConfigTree& tree, std::string_view language)
{
    if (language.empty())
        return {};
    for (const auto& [key, entry] : tree)
        if (key == "voice" && same_language_tag(read_text(entry, "locale", ""), language))
            return read_text(entry, "name", "");
    // A separate second pass, so that an exact locale further down wins over a looser match nearer
    // the top.
    for (const auto& [key, entry] : tree)
        if (key == "voice" && locale_speaks(read_text(entry, "locale", ""), language))
            return read_text(entry, "name", "");
    return {};
}

std::string voice_locale(const ConfigTree& tree, std::string_view name)
{
    const std::string wanted = ascii_lower(name);
    for (const auto& [key, entry] : tree)
        if (key == "voice" && ascii_lower(read_text(entry, "name", "")) == wanted)
            return read_text(entry, "locale", "");
    return {};
}

} // namespace tts
