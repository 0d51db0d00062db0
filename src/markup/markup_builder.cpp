/*
 * Gathers the plain text of a marked-up document with its breaks, marks, pronunciations and nested
 * scopes, then turns them into one SpokenMarkup. Appended text is recorded as pieces tagged with a
 * scope index, and settings are resolved only in finish(), by walking from a scope to its parents.
 * Scopes must be closed before that, since a pitch contour takes its extent from them. finish()
 * moves the collected data out, so it comes last and once.
 */
#include "markup/markup_builder.h"

#include "markup/markup_values.h"

#include <utf8.h>

#include <algorithm>
#include <stdexcept>

namespace tts {
namespace {

constexpr std::string_view sentence_ends = ".!?";

bool is_xml_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

} // namespace

// Scope 0 exists from the start and stands for the defaults; every chain of parents has to end
// there.
MarkupBuilder::MarkupBuilder(std::size_t max_text_bytes, std::uint32_t max_break_milliseconds)
    : max_text_bytes_(max_text_bytes), max_break_milliseconds_(max_break_milliseconds), scopes_(1)
{
}

std::size_t MarkupBuilder::open_scope(MarkupScope scope)
{
    // A space still pending is not in the text yet, so a scope may begin one byte before its first
    // word.
    scope.begin = text_.size();
    scopes_.push_back(std::move(scope));
    return scopes_.size() - 1;
}

void MarkupBuilder::close_scope(std::size_t scope) { scopes_[scope].end = text_.size(); }

void MarkupBuilder::add_text(std::string_view text, std::size_t scope, bool spelled)
{
    auto position = text.begin();
    while (position != text.end()) {
        const auto start = position;
        // Spelled text is taken a whole UTF-8 character at a time and must be valid, as the step
        // is unchecked: "abc" becomes "A B C". Other text goes byte by byte, which keeps longer
        // characters intact because their bytes are never blanks.
        if (spelled) {
            utf8::unchecked::next(position);
            if (!is_xml_blank(*start))
                separate_words();
        } else {
            ++position;
        }
        if (is_xml_blank(*start)) {
            separate_words();
            continue;
        }
        std::string character(start, position);
        if (spelled && character.size() == 1 && character[0] >= 'a' && character[0] <= 'z')
            character[0] = static_cast<char>(character[0] - 'a' + 'A');
        append(character, scope);
        if (spelled)
            separate_words();
    }
}

void MarkupBuilder::end_sentence(std::size_t text_at_start, std::size_t scope)
{
    // An empty sentence gets no full stop. Dropping the pending space puts the stop right after
    // the word, "Hello." and not "Hello .".
    if (text_.size() > text_at_start && sentence_ends.find(text_.back()) == std::string_view::npos) {
        pending_space_ = false;
        append(".", scope);
    }
    separate_words();
}

void MarkupBuilder::add_break(std::uint32_t milliseconds)
{
    // The limit is on the sum: with 1000 allowed, a second break of 600 throws.
    break_milliseconds_ += milliseconds;
    if (break_milliseconds_ > max_break_milliseconds_)
        throw std::invalid_argument("breaks longer than " + std::to_string(max_break_milliseconds_) + " ms in all");
    breaks_.push_back({next_word_offset(), milliseconds});
}

void MarkupBuilder::add_mark(std::string name) { marks_.push_back({next_word_offset(), std::move(name)}); }

void MarkupBuilder::add_pronunciation(MarkupPronunciation pronunciation)
{
    pronunciations_.push_back(std::move(pronunciation));
}

void MarkupBuilder::count_pronounced(std::size_t bytes)
{
    // Phonemes share the text's limit: 900 bytes of text and 200 of phonemes exceed 1000.
    pronounced_bytes_ += bytes;
    if (text_.size() + pronounced_bytes_ > max_text_bytes_)
        throw std::invalid_argument("text and phonemes longer than " + std::to_string(max_text_bytes_) + " bytes");
}

void MarkupBuilder::append(std::string_view characters, std::size_t scope)
{
    if (pending_space_)
        text_ += ' ';
    pending_space_ = false;
    // The space is written first, so a piece's offset is that of its first character: "one" and
    // then "two" in another scope give offsets 0 and 4.
    if (pieces_.empty() || pieces_.back().second != scope)
        pieces_.emplace_back(text_.size(), scope);
    text_ += characters;
    if (text_.size() > max_text_bytes_)
        throw std::invalid_argument("text longer than " + std::to_string(max_text_bytes_) + " bytes");
    if (text_.size() + pronounced_bytes_ > max_text_bytes_)
        throw std::invalid_argument("text and phonemes longer than " + std::to_string(max_text_bytes_) + " bytes");
}

const SpanSettings& MarkupBuilder::settings_of(std::size_t scope)
{
    // Each scope is resolved once and kept. finish() sizes settings_ beforehand, so the references
    // returned stay valid during the recursion.
    if (settings_[scope])
        return *settings_[scope];
    const MarkupScope& change = scopes_[scope];
    SpanSettings settings = scope == 0 ? SpanSettings{} : settings_of(change.parent);
    // Rate, pitch and volume combine with the parent's values, while contour, emotion, voice and
    // language replace them.
    settings.rate = combine_rate(settings.rate, change.rate);
    if (change.pitch)
        settings.pitch = combine_pitch(settings.pitch, *change.pitch);
    settings.volume = combine_volume(settings.volume, change.volume);
    // The extent is that of the scope which sets the contour; scopes inside it inherit this extent
    // rather than their own.
    if (change.contour)
        settings.contour = PitchContour{change.begin, change.end, *change.contour};
    if (change.emotion)
        settings.emotion = change.emotion;
    if (change.voice)
        settings.voice = *change.voice;
    if (change.language)
        settings.language = *change.language;
    settings_[scope] = std::move(settings);
    return *settings_[scope];
}

SpokenMarkup MarkupBuilder::finish()
{
    SpokenMarkup markup;
    settings_.resize(scopes_.size());
    for (const auto& [offset, scope] : pieces_) {
        const SpanSettings& settings = settings_of(scope);
        // Neighbouring pieces with equal settings share a span, even if their scopes differ.
        if (!markup.spans.empty() && markup.spans.back().settings == settings)
            continue;
        if (!markup.spans.empty())
            markup.spans.back().end = offset;
        // Each span provisionally runs to the end of the text and is shortened when the next
        // begins. Pieces at 0 and 4 of 7 bytes give spans 0-4 and 4-7, without a gap.
        markup.spans.push_back({markup.spans.empty() ? 0 : offset, text_.size(), settings});
    }
    // A mark or break after the last word stands at the end of the text.
    for (auto& mark : marks_)
        mark.offset = std::min(mark.offset, text_.size());
    for (auto& pause : breaks_)
        pause.offset = std::min(pause.offset, text_.size());
    // The outermost of nested pronunciations holds: in text order, each before those inside
    // it. An element closes after those inside it, so of equal extents the last added is
    // the outer one.
    std::reverse(pronunciations_.begin(), pronunciations_.end());
    std::stable_sort(pronunciations_.begin(), pronunciations_.end(), [](const auto& a, const auto& b) {
        return a.begin != b.begin ? a.begin < b.begin : a.end > b.end;
    });
    // Of the extents 0-10, 2-5 and 12-15 the second is dropped, as it begins before the kept one
    // ends.
    for (MarkupPronunciation& pronunciation : pronunciations_)
        if (markup.pronunciations.empty() || markup.pronunciations.back().end <= pronunciation.begin)
            markup.pronunciations.push_back(std::move(pronunciation));
    // Moved only now, because the span ends and the clamping above need the text's size.
    markup.text = std::move(text_);
    markup.breaks = std::move(breaks_);
    markup.marks = std::move(marks_);
    return markup;
}

} // namespace tts
