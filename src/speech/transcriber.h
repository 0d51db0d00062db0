#pragma once
// Turns the text of one request into a label sequence with a voice's transcription
// mode: the shared Festival pool, or the RHVoice library. Shared by every connection.
// Text for Festival has its long words cut (see cut_long_words); a request waits for
// Festival without holding a worker, and each wait ends a slice.

#include "markup/voice_runs.h"
#include "pools/festival_pool.h"
#include "transcription/rhvoice_analyzer.h"
#include "voice/voice.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tts {

class Transcriber {
public:
    // `festival_dir` is the Festival folder found at start-up (possibly empty).
    Transcriber(FestivalPool& festival, std::string festival_dir);

    // `text` is valid UTF-8. Returns one full-context label per line, each ended by a
    // line feed; empty means nothing to say. Throws with the message the client is told.
    std::string transcribe(const Voice& voice, const std::string& text);

    // Throws when `voice` cannot be transcribed here: an RHVoice voice whose language
    // (see Voice::language) no RHVoice voice of the data speaks.
    void check(const Voice& voice);

    // The same label sequence phrase by phrase: from Festival as it analyses the text
    // (see FestivalPhrases), from RHVoice cut after the whole sequence is made. With
    // SegmentTokens::ask, a Festival script that can tell gives each label's token.
    // `pronunciations` give words of the text their pronunciation (see
    // pronunciation_marks, which says what is refused).
    std::unique_ptr<PhraseSource> phrases(const Voice& voice, const std::string& text,
                                          SegmentTokens tokens = SegmentTokens::skip,
                                          const std::vector<TokenPronunciation>& pronunciations = {});

private:
    FestivalPool& festival_;
    const std::string festival_dir_;
    // RHVoice's engine is used by one request at a time.
    std::mutex rhvoice_mutex_;
    RhvoiceAnalyzer rhvoice_;
};

} // namespace tts
