/*
 * Loads a voice entry into the engine and transcriber, then turns text into samples in two steps.
 * synthesize has the transcriber make labels and passes them to synthesize_labels, which renders
 * them with the shared engine, emotion table and global-variance switch. load_voice has to succeed
 * with a model set before either will run.
 */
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
    // Cleared before loading, so that if load_voice_models throws, later requests are refused
    // instead of using the previous voice's state.
    has_model_ = false;
    gv_switch_.reset();
    LoadedVoice voice = load_voice_models(engine_, config_dir, voice_node);
    has_model_ = voice.has_model;
    sampling_rate_ = voice.sampling_rate;
    gv_switch_ = std::move(voice.gv_switch);

    const std::string mode = read_text(voice_node, "transcription_mode", "festival");
    if (mode == "festival")
        transcriber_.transcription_mode = TranscriptionMode::festival;
    else if (mode == "rhvoice")
        transcriber_.transcription_mode = TranscriptionMode::rhvoice;
    else
        throw std::invalid_argument("Incorrect transcription mode");

    transcriber_.festival_script = read_text(voice_node, "festival.script", "festival/text2lab");
    // Lets a script path written with backslashes work where only '/' separates directories.
    std::replace(transcriber_.festival_script.begin(), transcriber_.festival_script.end(), '\\', '/');
    transcriber_.festival_encoding = festival_encoding_named(
        read_text(voice_node, "festival.encoding", std::string(default_festival_encoding_name)));

    // An entry may hold several "emotion" children; they are read in file order into the same
    // table.
    for (const auto& [key, entry] : voice_node)
        if (key == "emotion")
            read_emotion_entry(emotion_table_, entry);
}

std::vector<std::int16_t> Synthesizer::synthesize(const std::string& text, const std::string& emotion_request,
                                                  const std::string& festival_dir)
{
    // Checked here as well as in synthesize_labels, so that no transcription is started for a
    // voice that cannot be rendered.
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
