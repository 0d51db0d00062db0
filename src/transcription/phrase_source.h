#pragma once
// The label sequence of one text handed out phrase by phrase, so that speech can be
// rendered and sent while the rest of the text is still being analysed. A phrase ends
// with a pause label ("-pau+") other than the sequence's first label, or with the
// sequence; the phrases put together are the whole sequence.

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tts {

// Whether a phrase source also learns which token of the text each label was said for.
enum class SegmentTokens { skip, ask };

class PhraseSource {
public:
    virtual ~PhraseSource() = default;

    // For each label of the whole sequence, the index from 0 of the blank-separated token
    // of the text it was said for, -1 for a pause; empty when the source cannot tell or
    // was not asked.
    virtual const std::vector<int>& segment_tokens() const
    {
        static const std::vector<int> none;
        return none;
    }

    // The number of labels of the whole sequence.
    virtual std::size_t label_count() const = 0;

    // The labels of the next phrase, one a line, each ended by a line feed; empty once
    // every phrase has been given.
    virtual std::string next_phrase() = 0;
};

// Whether `label` is a pause ("-pau+").
bool is_pause_label(std::string_view label);

// Whether the first label of `labels` (one a line) is a pause.
bool starts_with_pause(std::string_view labels);

// `labels` (one a line) cut after every pause label but the first.
std::vector<std::string> phrase_pieces(const std::string& labels);

// The number of labels (lines) of `labels`.
std::size_t label_lines(const std::string& labels);

// A label sequence known whole, handed out in its phrase_pieces, with the token of each
// label where it is known.
class CutPhrases final : public PhraseSource {
public:
    explicit CutPhrases(const std::string& labels, std::vector<int> segment_tokens = {});

    const std::vector<int>& segment_tokens() const override { return segment_tokens_; }
    std::size_t label_count() const override { return label_count_; }
    std::string next_phrase() override;

private:
    std::size_t label_count_;
    std::deque<std::string> pieces_;
    std::vector<int> segment_tokens_;
};

// The phrases `phrases` has still to give, all taken from it at once.
std::unique_ptr<PhraseSource> remaining_phrases(PhraseSource& phrases);

} // namespace tts
