#pragma once
// A loaded voice: its hts_engine models and synthesis settings, global-variance switch,
// emotion table and transcription settings, built from one "voice" entry of config.cf.
// Immutable once built, so one voice serves any number of connections and threads.

#include "synthesis/emotion_profile.h"
#include "synthesis/hts_engine.h"
#include "transcription/festival_encoding.h"
#include "transcription/festival_script.h"
#include "transcription/phone_set.h"
#include "transcription/transcription_mode.h"
#include "voice/configuration.h"
#include "voice/gv_switch.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tts {

// The transcription mode of a voice entry; throws std::invalid_argument for an unknown one.
TranscriptionMode read_transcription_mode(const ConfigTree& voice_node);

class Voice {
public:
    // Loads the voice described by `voice_node`; relative data paths are also tried
    // against `config_dir`. Throws on failure.
    Voice(const std::filesystem::path& config_dir, const ConfigTree& voice_node);
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    // The engine record holding the models; only ever read after construction.
    const HtsEngine& engine() const { return engine_; }
    // False for an entry without "data": nothing can be rendered.
    bool has_model() const { return has_model_; }
    // Hz; the configured or default rate when the entry has no models.
    int sampling_rate() const { return sampling_rate_; }
    const GvSwitch* gv_switch() const { return gv_switch_ ? &*gv_switch_ : nullptr; }
    const EmotionTable& emotions() const { return emotions_; }
    TranscriptionMode transcription_mode() const { return transcription_mode_; }
    // What a newly started Festival process is sent: the script and the lexicon entries.
    const FestivalScript& festival_script() const { return festival_script_; }
    // The phones the voice's Festival front end says, written in IPA or X-SAMPA; nothing
    // when the entry names no phone table.
    const PhoneSet* phone_set() const { return phone_set_ ? &*phone_set_ : nullptr; }
    // The encoding the script's front end reads; text is converted to it on its way.
    FestivalEncoding festival_encoding() const { return festival_encoding_; }
    // The language part of the entry's `locale` in lower case ("en" of en_US); empty
    // when the entry has none. RHVoice analyses the voice's text in this language.
    const std::string& language() const { return language_; }

private:
    HtsEngine engine_;
    bool has_model_ = false;
    int sampling_rate_ = 0;
    std::optional<GvSwitch> gv_switch_;
    EmotionTable emotions_;
    TranscriptionMode transcription_mode_ = TranscriptionMode::festival;
    FestivalScript festival_script_;
    std::optional<PhoneSet> phone_set_;
    FestivalEncoding festival_encoding_ = FestivalEncoding::utf8;
    std::string language_;
};

} // namespace tts
