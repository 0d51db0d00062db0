// Text analysis through RHVoice's core library: the library's document, utterance and
// HTS label generator do all the work; this file only drives them and collects the labels.
#include "transcription/rhvoice_analyzer.h"

#include <core/document.hpp>
#include <core/engine.hpp>
#include <core/utterance.hpp>

#include <iterator>

namespace tts {
namespace {

// Relative names, so that both are found from the server's working directory.
constexpr const char* rhvoice_data_directory = "rh-data";
constexpr const char* rhvoice_config_directory = "rh-config";
constexpr const char* segment_relation = "Segment";

std::shared_ptr<RHVoice::engine> create_rhvoice_engine()
{
    RHVoice::engine::init_params params;
    params.data_path = rhvoice_data_directory;
    params.config_path = rhvoice_config_directory;
    return RHVoice::engine::create(params);
}

// The first enabled voice whose language is enabled, in the engine's own order; an
// empty profile when there is none, which leaves the choice to the library.
RHVoice::voice_profile first_enabled_voice(const RHVoice::engine& engine)
{
    const RHVoice::voice_list& voices = engine.get_voices();
    for (auto voice = voices.begin(); voice != voices.end(); ++voice) {
        if (voice->is_enabled() && voice->get_language()->is_enabled())
            return RHVoice::voice_profile(voice);
    }
    return RHVoice::voice_profile();
}

// Where a sentence stands in its document, as the library's own synthesis loop tells it.
RHVoice::sentence_position position_of(bool first, bool last)
{
    if (first && last)
        return RHVoice::sentence_position_single;
    if (first)
        return RHVoice::sentence_position_initial;
    if (last)
        return RHVoice::sentence_position_final;
    return RHVoice::sentence_position_middle;
}

void append_sentence_labels(const RHVoice::utterance& utterance, std::string& labels)
{
    const RHVoice::hts_labeller& labeller = utterance.get_language().get_hts_labeller();
    for (const RHVoice::item& segment : utterance.get_relation(segment_relation)) {
        labels += labeller.eval_segment_label(segment);
        labels += '\n';
    }
}

} // namespace

struct RhvoiceAnalyzer::Engine {
    std::shared_ptr<RHVoice::engine> rhvoice;
};

RhvoiceAnalyzer::RhvoiceAnalyzer() = default;
RhvoiceAnalyzer::~RhvoiceAnalyzer() = default;

std::string RhvoiceAnalyzer::labels(const std::string& text)
{
    // Stays empty when creation throws, so the next call tries again.
    if (!engine)
        engine = std::make_unique<Engine>(Engine{create_rhvoice_engine()});

    const std::unique_ptr<RHVoice::document> document = RHVoice::document::create_from_plain_text(
        engine->rhvoice, text.begin(), text.end(), RHVoice::content_text,
        first_enabled_voice(*engine->rhvoice));

    // Sentences without text hold only breaks (line ends, blank space); like the library's
    // own synthesis loop, the analysis skips them, since they have no words to analyse.
    std::string labels;
    bool first = true;
    for (auto sentence = document->begin(); sentence != document->end(); ++sentence) {
        if (!sentence->has_text())
            continue;
        const bool last = std::next(sentence) == document->end();
        const std::unique_ptr<RHVoice::utterance> utterance =
            sentence->create_utterance(position_of(first, last));
        append_sentence_labels(*utterance, labels);
        first = false;
    }
    return labels;
}

} // namespace tts
