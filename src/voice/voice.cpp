#include "voice/voice.h"

#include "voice/emotion_table.h"
#include "voice/voice_loader.h"

#include <algorithm>
#include <stdexcept>

namespace tts {

TranscriptionMode read_transcription_mode(const ConfigTree& voice_node)
{
    const std::string mode = read_text(voice_node, "transcription_mode", "festival");
    if (mode == "festival")
        return TranscriptionMode::festival;
    if (mode == "rhvoice")
        return TranscriptionMode::rhvoice;
    throw std::invalid_argument("Incorrect transcription mode");
}

std::string read_festival_script(const ConfigTree& voice_node)
{
    std::string script = read_text(voice_node, "festival.script", "festival/text2lab");
    std::replace(script.begin(), script.end(), '\\', '/');
    return script;
}

Voice::Voice(const std::filesystem::path& config_dir, const ConfigTree& voice_node)
{
    LoadedVoice loaded = load_voice_models(engine_, config_dir, voice_node);
    has_model_ = loaded.has_model;
    sampling_rate_ = loaded.sampling_rate;
    if (loaded.gv_switch)
        gv_switch_.emplace(std::move(*loaded.gv_switch));
    transcription_mode_ = read_transcription_mode(voice_node);
    festival_script_ = read_festival_script(voice_node);
    festival_encoding_ = festival_encoding_named(
        read_text(voice_node, "festival.encoding", std::string(default_festival_encoding_name)));
    language_ = ascii_lower(locale_language(read_text(voice_node, "locale", "")));
    for (const auto& [key, entry] : voice_node)
        if (key == "emotion")
            read_emotion_entry(emotions_, entry);
}

} // namespace tts
