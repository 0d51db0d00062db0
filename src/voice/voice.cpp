/*
 * Builds a complete voice from one configuration entry inside the constructor: models first, then
 * transcription settings, language and emotions. A failure at any step throws, so no partly loaded
 * voice can be used.
 */
#include "voice/voice.h"

#include "voice/emotion_table.h"
#include "voice/festival_setup.h"
#include "voice/voice_loader.h"

#include <stdexcept>

namespace tts {

TranscriptionMode read_transcription_mode(const ConfigTree& voice_node)
{
    // A missing setting means festival. The names are compared exactly, so "Festival" is rejected.
    const std::string mode = read_text(voice_node, "transcription_mode", "festival");
    if (mode == "festival")
        return TranscriptionMode::festival;
    if (mode == "rhvoice")
        return TranscriptionMode::rhvoice;
    throw std::invalid_argument("Incorrect transcription mode");
}

Voice::Voice(const std::filesystem::path& config_dir, const ConfigTree& voice_node)
{
    LoadedVoice loaded = load_voice_models(engine_, config_dir, voice_node);
    has_model_ = loaded.has_model;
    sampling_rate_ = loaded.sampling_rate;
    if (loaded.gv_switch)
        gv_switch_.emplace(std::move(*loaded.gv_switch));
    transcription_mode_ = read_transcription_mode(voice_node);
    // Only a Festival voice reads the script, phones and encoding; for RHVoice these members keep
    // their defaults, and phone_set() gives null.
    if (transcription_mode_ == TranscriptionMode::festival) {
        FestivalSetup setup = read_festival_setup(config_dir, voice_node);
        festival_script_ = std::move(setup.script);
        phone_set_ = std::move(setup.phones);
        festival_encoding_ = setup.encoding;
    } else if (!pronunciation_files(config_dir, voice_node).empty()) {
        throw std::invalid_argument("lexicon and festival.phones are for Festival voices: an RHVoice voice "
                                    "takes its pronunciations from RHVoice's own dictionaries");
    }
    // Lower case makes the language independent of how the locale is spelled: "EN_us" gives "en".
    language_ = ascii_lower(locale_language(read_text(voice_node, "locale", "")));
    for (const auto& [key, entry] : voice_node)
        if (key == "emotion")
            read_emotion_entry(emotions_, entry);
}

} // namespace tts
