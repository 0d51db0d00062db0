/*
 * Sends a text to Festival or RHVoice according to the voice's transcription mode, and gives back
 * its labels whole or as a phrase source. The RHVoice analyzer is used under one mutex. Festival
 * is waited for inside a WorkerReleased scope, and slice_boundary follows once labels or a phrase
 * have come. The phrase source made for Festival repeats that pattern at every phrase, and turns
 * token numbers of the cut text back into those of the text asked for.
 */
#include "speech/transcriber.h"

#include "slicing/slice_boundary.h"
#include "speech/pronunciation_marks.h"
#include "transcription/long_words.h"

#include <stdexcept>
#include <string_view>
#include <vector>

namespace tts {
namespace {

constexpr std::string_view transcription_mode_error = "Transcription mode incorrect";

// Festival's phrases, waited for without holding a worker.
class PhrasesOutsideWorker final : public PhraseSource {
public:
    // `token_origins` maps the tokens of the text Festival was sent (long words cut into
    // pieces) to the tokens of the text asked for.
    PhrasesOutsideWorker(std::unique_ptr<PhraseSource> phrases, const std::vector<int>& token_origins)
        : phrases_(std::move(phrases)), tokens_(phrases_->segment_tokens())
    {
        // A token outside token_origins, negative ones included, is kept as it is; the sign is
        // tested first because the cast would make a huge index of -1. With origins {0, 0, 1}, the
        // first word having been cut in two, tokens 0, 1, 2 become 0, 0, 1.
        for (int& token : tokens_)
            if (token >= 0 && static_cast<std::size_t>(token) < token_origins.size())
                token = token_origins[static_cast<std::size_t>(token)];
    }
    ~PhrasesOutsideWorker() override
    {
        // Going may collect a reply still owed.
        const WorkerReleased outside;
        // Reset by hand: left to the member's own destruction, the source would go only after
        // `outside` had ended.
        phrases_.reset();
    }
    PhrasesOutsideWorker(const PhrasesOutsideWorker&) = delete;
    PhrasesOutsideWorker& operator=(const PhrasesOutsideWorker&) = delete;

    const std::vector<int>& segment_tokens() const override { return tokens_; }
    std::size_t label_count() const override { return phrases_->label_count(); }
    std::string next_phrase() override
    {
        std::string phrase;
        {
            // The inner block ends this scope before slice_boundary is called.
            const WorkerReleased outside;
            phrase = phrases_->next_phrase();
        }
        slice_boundary();
        return phrase;
    }

private:
    // Must stay declared before tokens_, whose initialiser reads through it.
    std::unique_ptr<PhraseSource> phrases_;
    std::vector<int> tokens_;
};

} // namespace

Transcriber::Transcriber(FestivalPool& festival, std::string festival_dir)
    : festival_(festival), festival_dir_(std::move(festival_dir))
{
}

std::string Transcriber::transcribe(const Voice& voice, const std::string& text)
{
    switch (voice.transcription_mode()) {
    case TranscriptionMode::rhvoice: {
        const std::lock_guard lock(rhvoice_mutex_);
        return rhvoice_.labels(text, voice.language());
    }
    case TranscriptionMode::festival: {
        std::string labels;
        {
            const WorkerReleased outside;
            labels = festival_.transcribe(festival_dir_, voice.festival_script(),
                                          festival_text(cut_long_words(text), voice.festival_encoding()));
        }
        slice_boundary();
        return labels;
    }
    }
    // Reached only by a mode that matches neither case, since both cases return or throw.
    throw std::invalid_argument(std::string(transcription_mode_error));
}

void Transcriber::check(const Voice& voice)
{
    if (voice.transcription_mode() != TranscriptionMode::rhvoice)
        return;
    const std::lock_guard lock(rhvoice_mutex_);
    rhvoice_.check_language(voice.language());
}

std::unique_ptr<PhraseSource> Transcriber::phrases(const Voice& voice, const std::string& text, SegmentTokens tokens,
                                                   const std::vector<TokenPronunciation>& pronunciations)
{
    // Worked out before the mode is looked at, so a refused pronunciation fails for an RHVoice
    // voice too, although only Festival is handed the marks.
    const std::vector<TokenMark> marks = pronunciation_marks(voice, text, pronunciations);
    switch (voice.transcription_mode()) {
    case TranscriptionMode::rhvoice: {
        const std::lock_guard lock(rhvoice_mutex_);
        if (tokens == SegmentTokens::skip)
            return std::make_unique<CutPhrases>(rhvoice_.labels(text, voice.language()));
        RhvoiceAnalyzer::Analysis analysis = rhvoice_.analyse(text, voice.language());
        return std::make_unique<CutPhrases>(analysis.labels, std::move(analysis.segment_tokens));
    }
    case TranscriptionMode::festival: {
        std::unique_ptr<PhraseSource> phrases;
        {
            const WorkerReleased outside;
            phrases = festival_.phrases(festival_dir_, voice.festival_script(),
                                        festival_text(cut_long_words(text), voice.festival_encoding()), tokens,
                                        marks);
        }
        // Stays empty for SegmentTokens::skip, and the wrapper then leaves the token numbers
        // alone.
        std::vector<int> token_origins;
        if (tokens == SegmentTokens::ask)
            token_origins = cut_token_origins(text);
        // Wrapped before slice_boundary, so that the source is let go outside the worker even if
        // that call throws.
        auto outside_worker = std::make_unique<PhrasesOutsideWorker>(std::move(phrases), token_origins);
        slice_boundary();
        return outside_worker;
    }
    }
    throw std::invalid_argument(std::string(transcription_mode_error));
}

} // namespace tts
