#pragma once
// Text that arrives in pieces cut anywhere (inside words, inside sentences), taken out
// sentence by sentence as soon as a sentence is complete: a sentence ends with ".", "!",
// "?", "…" or a line feed, closing quotes and brackets included, once the following
// character is a blank (so "3.5" and "e.g.x" stay whole until a blank comes).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tts {

class SentenceCutter {
public:
    // Appends a piece of text.
    void add(std::string_view piece) { text_.append(piece); }

    // The complete sentences received so far (with the blanks after them) in pieces of at most `max_bytes` (as many
    // whole sentences to a piece as fit), taken out; while more than `max_bytes` wait
    // without a sentence end, their first `max_bytes` are taken too, cut after the last
    // blank (else at the last character that fits), so that a text without punctuation
    // is spoken in pieces rather than held without bound.
    std::vector<std::string> take_pieces(std::size_t max_bytes);

    // Everything not taken yet, taken out.
    std::string take_rest();

    std::size_t pending_bytes() const { return text_.size(); }

private:
    std::string text_;
};

} // namespace tts
