#pragma once
// The label sequence of one text from a Festival child, phrase by phrase. When the
// voice's script defines convert_text_begin (analyses the text, keeps it and prints its
// number of segments) and convert_text_next (prints the feature lines of the next
// phrase, empty once all are given), the command for each phrase is sent before the
// previous one is handed out, so Festival works out the next phrase while the caller
// renders the last. A script that defines only convert_text gives the whole sequence at
// once, which is then cut into phrases here.

#include "transcription/festival_pipe.h"
#include "transcription/festival_scheme.h"
#include "transcription/festival_script.h"
#include "transcription/phrase_source.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tts {

class FestivalPhrases final : public PhraseSource {
public:
    // Starts the child when needed (see send_festival_command) and learns the text's
    // label count. A failed dialogue here or in next_phrase() kills the child and throws
    // std::runtime_error "Error from festival: ...".
    // `marks` give tokens of the text their pronunciation (see festival_scheme.h).
    FestivalPhrases(FestivalPipe& pipe, const FestivalScript& script, const std::string& festival_dir,
                    const std::string& text, std::chrono::milliseconds reply_limit,
                    SegmentTokens tokens = SegmentTokens::skip, const std::vector<TokenMark>& marks = {});
    // A reply still owed is collected, so the child is ready for another dialogue; when
    // that fails the child is killed.
    ~FestivalPhrases() override;
    FestivalPhrases(const FestivalPhrases&) = delete;
    FestivalPhrases& operator=(const FestivalPhrases&) = delete;

    std::size_t label_count() const override { return label_count_; }
    std::string next_phrase() override;

    // With SegmentTokens::ask and a script that defines convert_text_tokens: for each
    // label of the sequence, the index from 0 of the blank-separated token of the text it
    // was said for, -1 for a pause. Empty otherwise.
    const std::vector<int>& segment_tokens() const override { return segment_tokens_; }

private:
    void ask_next();

    FestivalPipe& pipe_;
    const std::chrono::milliseconds reply_limit_;
    // Of each reply, by the text's length.
    const std::chrono::milliseconds time_limit_;
    std::size_t label_count_ = 0;
    std::size_t labels_given_ = 0;
    // Whether a convert_text_next command was sent and its reply not yet read.
    bool reply_owed_ = false;
    // The whole sequence, with a script that cannot give it phrase by phrase.
    std::optional<CutPhrases> whole_;
    std::vector<int> segment_tokens_;
};

} // namespace tts
