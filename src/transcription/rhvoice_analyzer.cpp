// Text analysis through RHVoice's core library: the library's document, utterance and
// HTS label generator do all the work; this file only drives them and collects the labels.
#include "transcription/rhvoice_analyzer.h"

#include <core/document.hpp>
#include <core/engine.hpp>
#include <core/utterance.hpp>

#include "platform/ascii_case.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <vector>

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

// Whether `code` (two or three letters, any case) names `language`.
bool is_named_by(const RHVoice::language_info& language, const std::string& code)
{
    return equals_ignoring_ascii_case(language.get_alpha2_code(), code) ||
           equals_ignoring_ascii_case(language.get_alpha3_code(), code);
}

// The voice whose language the analysis of `language` uses: the first enabled voice
// speaking it, in the engine's own order. For an empty code, the first enabled voice
// when all of them speak one language; an empty profile when there is no enabled voice,
// which leaves the choice (and its error) to the library.
RHVoice::voice_profile voice_for(const RHVoice::engine& engine, const std::string& language)
{
    // The first enabled voice of each language, and the languages' names.
    std::vector<RHVoice::voice_list::const_iterator> firsts;
    std::string names;
    const RHVoice::voice_list& voices = engine.get_voices();
    for (auto voice = voices.begin(); voice != voices.end(); ++voice) {
        if (!voice->is_enabled() || !voice->get_language()->is_enabled())
            continue;
        const auto same_language = [&](RHVoice::voice_list::const_iterator first) {
            return first->get_language() == voice->get_language();
        };
        if (std::any_of(firsts.begin(), firsts.end(), same_language))
            continue;
        firsts.push_back(voice);
        names += (names.empty() ? "" : ", ") + voice->get_language()->get_name();
    }
    if (language.empty()) {
        if (firsts.empty())
            return RHVoice::voice_profile();
        if (firsts.size() == 1)
            return RHVoice::voice_profile(firsts.front());
        throw std::runtime_error("RHVoice voices speak " + names + ": the voice's locale must choose one");
    }
    for (RHVoice::voice_list::const_iterator voice : firsts)
        if (is_named_by(*voice->get_language(), language))
            return RHVoice::voice_profile(voice);
    throw std::runtime_error("No RHVoice voice speaks the language \"" + language + "\"" +
                             (names.empty() ? std::string() : " (they speak " + names + ")"));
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

RhvoiceAnalyzer::Engine& RhvoiceAnalyzer::created_engine()
{
    // Stays empty when creation throws, so the next call tries again.
    if (!engine)
        engine = std::make_unique<Engine>(Engine{create_rhvoice_engine()});
    return *engine;
}

void RhvoiceAnalyzer::check_language(const std::string& language)
{
    voice_for(*created_engine().rhvoice, language);
}

std::string RhvoiceAnalyzer::labels(const std::string& text, const std::string& language)
{
    const std::shared_ptr<RHVoice::engine>& rhvoice = created_engine().rhvoice;
    const std::unique_ptr<RHVoice::document> document = RHVoice::document::create_from_plain_text(
        rhvoice, text.begin(), text.end(), RHVoice::content_text, voice_for(*rhvoice, language));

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
