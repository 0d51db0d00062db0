// Text analysis through RHVoice's core library: the library's document, utterance and
// HTS label generator do all the work; this file only drives them and collects the labels
// and, where asked, the token of the text each label was said for.
#include "transcription/rhvoice_analyzer.h"

#include <core/document.hpp>
#include <core/engine.hpp>
#include <core/utterance.hpp>

#include "platform/ascii_case.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <stdexcept>
#include <vector>

namespace tts {
namespace {

// Relative names, so that both are found from the server's working directory.
constexpr const char* rhvoice_data_directory = "rh-data";
constexpr const char* rhvoice_config_directory = "rh-config";
constexpr const char* segment_relation = "Segment";
// RHVoice's tokens of the text, each with its byte position in the text, and under each
// its words, each with its phones in the Transcription relation.
constexpr const char* token_relation = "Token";
constexpr const char* transcription_relation = "Transcription";
constexpr const char* position_feature = "position";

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

// The first (or last) phone of `word` in the Segment relation; none for a word without
// phones.
const RHVoice::item* end_segment(const RHVoice::item& word, bool first)
{
    const RHVoice::item* transcription = word.as_ptr(transcription_relation);
    if (transcription == nullptr || !transcription->has_children())
        return nullptr;
    const RHVoice::item& phone = first ? transcription->first_child() : transcription->last_child();
    return phone.as_ptr(segment_relation);
}

// For each item of the utterance's Segment relation, in order, the token of the text
// (by `token_starts`, where each blank-separated token begins) that its word came from,
// -1 for a pause. A token's phones run from its first word's first phone to its last
// word's last one, as the library's own synthesis finds them for its word events; the
// token's byte position in the text names the text's token.
void append_segment_tokens(const RHVoice::utterance& utterance, const std::vector<std::size_t>& token_starts,
                           std::vector<int>& tokens)
{
    std::map<const RHVoice::item*, std::size_t> index_of;
    const std::size_t first_index = tokens.size();
    for (const RHVoice::item& segment : utterance.get_relation(segment_relation)) {
        index_of.emplace(&segment, tokens.size() - first_index);
        tokens.push_back(-1);
    }
    for (const RHVoice::item& token : utterance.get_relation(token_relation)) {
        if (!token.has_children())
            continue;
        const RHVoice::item* first = end_segment(token.first_child(), true);
        const RHVoice::item* last = end_segment(token.last_child(), false);
        if (first == nullptr || last == nullptr)
            continue;
        const auto position = token.get(position_feature).as<std::size_t>();
        const auto after = std::upper_bound(token_starts.begin(), token_starts.end(), position);
        const int text_token = after == token_starts.begin() ? 0 : static_cast<int>(after - token_starts.begin() - 1);
        for (std::size_t i = index_of.at(first); i <= index_of.at(last); ++i)
            tokens[first_index + i] = text_token;
    }
}

// Where each blank-separated token of `text` begins.
std::vector<std::size_t> blank_separated_tokens(const std::string& text)
{
    const auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!is_blank(text[i]) && (i == 0 || is_blank(text[i - 1])))
            starts.push_back(i);
    return starts;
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
    return analysis(text, language, false).labels;
}

RhvoiceAnalyzer::Analysis RhvoiceAnalyzer::analyse(const std::string& text, const std::string& language)
{
    return analysis(text, language, true);
}

RhvoiceAnalyzer::Analysis RhvoiceAnalyzer::analysis(const std::string& text, const std::string& language,
                                                    bool with_tokens)
{
    const std::shared_ptr<RHVoice::engine>& rhvoice = created_engine().rhvoice;
    const std::unique_ptr<RHVoice::document> document = RHVoice::document::create_from_plain_text(
        rhvoice, text.begin(), text.end(), RHVoice::content_text, voice_for(*rhvoice, language));

    // Sentences without text hold only breaks (line ends, blank space); like the library's
    // own synthesis loop, the analysis skips them, since they have no words to analyse.
    Analysis analysis;
    const std::vector<std::size_t> token_starts = with_tokens ? blank_separated_tokens(text) : std::vector<std::size_t>();
    bool first = true;
    for (auto sentence = document->begin(); sentence != document->end(); ++sentence) {
        if (!sentence->has_text())
            continue;
        const bool last = std::next(sentence) == document->end();
        const std::unique_ptr<RHVoice::utterance> utterance =
            sentence->create_utterance(position_of(first, last));
        append_sentence_labels(*utterance, analysis.labels);
        if (with_tokens)
            append_segment_tokens(*utterance, token_starts, analysis.segment_tokens);
        first = false;
    }
    return analysis;
}

} // namespace tts
