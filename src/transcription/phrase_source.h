#pragma once
// The label sequence of one text handed out phrase by phrase, so that speech can be
// rendered and sent while the rest of the text is still being analysed. A phrase ends
// with a pause label ("-pau+") other than the sequence's first label, or with the
// sequence; the phrases put together are the whole sequence.

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace tts {

class PhraseSource {
public:
    virtual ~PhraseSource() = default;

    // The number of labels of the whole sequence.
    virtual std::size_t label_count() const = 0;

    // The labels of the next phrase, one a line, each ended by a line feed; empty once
    // every phrase has been given.
    virtual std::string next_phrase() = 0;
};

// `labels` (one a line) cut after every pause label but the first.
std::vector<std::string> phrase_pieces(const std::string& labels);

// The number of labels (lines) of `labels`.
std::size_t label_lines(const std::string& labels);

// A label sequence known whole, handed out in its phrase_pieces.
class CutPhrases final : public PhraseSource {
public:
    explicit CutPhrases(const std::string& labels);

    std::size_t label_count() const override { return label_count_; }
    std::string next_phrase() override;

private:
    std::size_t label_count_;
    std::deque<std::string> pieces_;
};

} // namespace tts
