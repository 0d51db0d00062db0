#pragma once
// The spoken text of a markup document as its reader walks it: words separated by single
// blanks, each piece of text written under the scope (what an element sets for its
// content) it stands in, and the breaks and marks before words; then the SpokenMarkup,
// each scope's settings combined with those of the scopes around it.

#include "markup/spoken_markup.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tts {

// What an element changes for its content, and where that content lies in the text.
struct MarkupScope {
    std::size_t parent = 0;
    double rate = 1.0;
    std::optional<MarkupPitch> pitch;
    double volume = 1.0;
    std::optional<std::vector<ContourPoint>> contour;
    std::optional<std::string> emotion;
    std::optional<std::string> voice;
    std::optional<std::string> language;
    std::size_t begin = 0;
    std::size_t end = 0;
};

class MarkupBuilder {
public:
    // The document's own scope (index 0, no changes) is open from the start.
    MarkupBuilder(std::size_t max_text_bytes, std::uint32_t max_break_milliseconds);

    // Opens `scope` (its parent set by the caller) where the text now ends; returns its index.
    std::size_t open_scope(MarkupScope scope);
    // Its content ends where the text now ends.
    void close_scope(std::size_t scope);
    MarkupScope& scope(std::size_t index) { return scopes_[index]; }

    // The next text starts a new word.
    void separate_words() { pending_space_ = !text_.empty(); }
    std::size_t text_size() const { return text_.size(); }
    // Where the next word will start.
    std::size_t next_word_offset() const { return text_.size() + (pending_space_ ? 1 : 0); }
    const std::string& text() const { return text_; }

    // Character data of `scope`: blanks separate words; `spelled` text is one word per
    // character, ASCII letters in capitals. Throws std::invalid_argument when the text
    // grows past its limit.
    void add_text(std::string_view text, std::size_t scope, bool spelled);
    // Ends a sentence that began at `text_at_start` with a full stop unless its text is
    // empty or already ends with . ! or ?
    void end_sentence(std::size_t text_at_start, std::size_t scope);

    // Throw std::invalid_argument when the breaks of the document exceed their limit.
    void add_break(std::uint32_t milliseconds);
    void add_mark(std::string name);
    // Of words already written; one inside another gives way to it.
    void add_pronunciation(MarkupPronunciation pronunciation);
    // Bytes Festival is given besides the text (a phoneme's transcription), which count
    // against the text's limit: throws std::invalid_argument when together they exceed it.
    void count_pronounced(std::size_t bytes);

    SpokenMarkup finish();

private:
    void append(std::string_view characters, std::size_t scope);
    const SpanSettings& settings_of(std::size_t scope);

    const std::size_t max_text_bytes_;
    const std::uint32_t max_break_milliseconds_;
    std::vector<MarkupScope> scopes_;
    std::vector<std::optional<SpanSettings>> settings_;
    // Where text of a scope starts: (offset, scope), in text order.
    std::vector<std::pair<std::size_t, std::size_t>> pieces_;
    std::string text_;
    std::size_t pronounced_bytes_ = 0;
    bool pending_space_ = false;
    std::vector<MarkupBreak> breaks_;
    std::uint64_t break_milliseconds_ = 0;
    std::vector<MarkupMark> marks_;
    std::vector<MarkupPronunciation> pronunciations_;
};

} // namespace tts
