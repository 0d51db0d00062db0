/*
 * Looks formats up in the audio_formats table both ways: a row by its enumerator, an enumerator by
 * its exact name. The error message is built from the same table.
 */
#include "audio/audio_format.h"

#include "audio/audio_choice_error.h"

#include <algorithm>
#include <string>

namespace tts {

const AudioFormatName& format_name(AudioFormat format)
{
    // Every enumerator has a row, so the iterator can be dereferenced; a new enumerator needs one
    // too.
    return *std::find_if(audio_formats.begin(), audio_formats.end(),
                         [format](const AudioFormatName& entry) { return entry.format == format; });
}

AudioFormat parse_audio_format(std::string_view name)
{
    const auto found = std::find_if(audio_formats.begin(), audio_formats.end(),
                                    [name](const AudioFormatName& entry) { return entry.name == name; });
    if (found != audio_formats.end())
        return found->format;
    std::string message = "Unknown audio format \"" + std::string(name) + "\": use one of ";
    for (const AudioFormatName& entry : audio_formats) {
        message += entry.name;
        // The last row is told by its format, so no separator trails.
        message += entry.format == audio_formats.back().format ? "" : ", ";
    }
    throw AudioChoiceError(AudioChoiceError::Kind::format, message);
}

} // namespace tts
