#include "voice/synthesizer.h"

#include "synthesis/pipeline.h"
#include "voice/gv_switch.h"
#include "voice/voice_loader.h"

#include <algorithm>
#include <stdexcept>

namespace tts {

Synthesizer::Synthesizer() = default;

Synthesizer::~Synthesizer() = default;

void Synthesizer::load_voice(const std::filesystem::path& config_dir, const ConfigTree& voice_node)
{
    // Nothing of an earlier voice survives a load; what this one reads is kept only once
    // every part of it has been read.
    has_model_ = false;
    gv_switch_.reset();
    emotion_table_.clear();
    LoadedVoice voice = load_voice_models(engine_, config_dir, voice_node);

    TranscriptionMode mode = TranscriptionMode::festival;
    const std::string mode_name = read_text(voice_node, "transcription_mode", "festival");
    if (mode_name == "rhvoice")
        mode = TranscriptionMode::rhvoice;
    else if (mode_name != "festival")
        throw std::invalid_argument("Incorrect transcription mode");

    std::string festival_script = read_text(voice_node, "festival.script", "festival/text2lab");
    std::replace(festival_script.begin(), festival_script.end(), '\\', '/');

    EmotionTable emotions;
    for (const auto& [key, entry] : voice_node)
        if (key == "emotion")
            read_emotion_entry(emotions, entry);

    transcriber_.transcription_mode = mode;
    transcriber_.festival_script = std::move(festival_script);
    emotion_table_ = std::move(emotions);
    sampling_rate_ = voice.sampling_rate;
    gv_switch_ = std::move(voice.gv_switch);
    has_model_ = voice.has_model;
}

std::vector<std::int16_t> Synthesizer::synthesize(const std::string& text, const std::string& emotion_request,
                                                  const std::string& festival_dir)
{
    require_model();
    return synthesize_labels(transcriber_.transcribe(text, festival_dir), emotion_request);
}

std::vector<std::int16_t> Synthesizer::synthesize_labels(const std::string& labels,
                                                         const std::string& emotion_request)
{
    require_model();
    return render_label_sequence(engine_, labels, emotion_table_, emotion_request,
                                 gv_switch_.get());
}

int Synthesizer::sampling_rate() const { return sampling_rate_; }

void Synthesizer::require_model() const
{
    if (!has_model_)
        throw std::runtime_error("No voice model loaded");
}

} // namespace tts
