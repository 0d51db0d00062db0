// SSML documents as clients may send them: the reader either refuses a document with a
// located message or gives text whose spans, marks and breaks keep their invariants.

#include "fuzz_check.h"
#include "markup/ssml_reader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tts {
namespace {

using fuzz::require;

// Each input goes to read_ssml as one document, and the markup that comes back goes through
// check_markup, which tests the text first, then the spans, the marks and breaks, and last the
// pronunciations. A MarkupError counts as a proper answer as long as its message has the right
// prefix, while an exception of another type is not caught here and ends the run. The reader and
// the check of its result use the same limit, so the two cannot drift apart.
constexpr std::size_t text_limit = 2048;

// Marks and breaks share this check, since it needs only an offset from each point. Equal offsets
// pass, and so does an offset equal to the text's size, for a point after the last word.
template <typename Points>
void check_offsets(const Points& points, const SpokenMarkup& markup, std::string_view document)
{
    std::size_t previous = 0;
    for (const auto& point : points) {
        require(point.offset >= previous && point.offset <= markup.text.size(), "offsets in order inside the text",
                document);
        previous = point.offset;
    }
}

void check_markup(const SpokenMarkup& markup, std::string_view document)
{
    const std::string& text = markup.text;
    require(text.size() <= text_limit, "the text stays within its limit", document);
    require(text.empty() || (text.front() != ' ' && text.back() != ' '), "no blank at either end", document);
    require(text.find("  ") == std::string::npos, "single blanks between words", document);
    require(text.find_first_of("\t\r\n") == std::string::npos, "blanks folded", document);
    require(markup.spans.empty() == text.empty(), "spans exactly when there is text", document);
    // Starting at 0 and finishing at the text's size rules out gaps and overlaps: spans 0-5 and
    // 5-11 cover a text of 11 bytes. An empty text has no spans and leaves this at 0.
    std::size_t end = 0;
    for (std::size_t i = 0; i < markup.spans.size(); ++i) {
        const MarkupSpan& span = markup.spans[i];
        require(span.begin == end && span.begin < span.end, "spans adjacent and not empty", document);
        require(i == 0 || !(markup.spans[i - 1].settings == span.settings), "neighbouring spans differ", document);
        require(span.settings.rate > 0.0 && span.settings.volume >= 0.0, "rate and volume in range", document);
        end = span.end;
    }
    require(end == text.size(), "spans cover the text", document);
    check_offsets(markup.marks, markup, document);
    check_offsets(markup.breaks, markup, document);
    std::size_t pronounced = 0;
    for (const MarkupPronunciation& pronunciation : markup.pronunciations) {
        require(pronunciation.begin >= pronounced && pronunciation.begin < pronunciation.end &&
                    pronunciation.end <= text.size(),
                "pronunciations in order, apart, inside the text", document);
        require((pronunciation.begin == 0 || text[pronunciation.begin - 1] == ' ') &&
                    (pronunciation.end == text.size() || text[pronunciation.end] == ' '),
                "pronunciations of whole words", document);
        // Unequal flags mean exactly one of the two is set, never both or neither.
        require(pronunciation.phones.has_value() != pronunciation.reading.has_value(),
                "phones or a reading", document);
        pronounced = pronunciation.end;
    }
}

} // namespace
} // namespace tts

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tts;
    const std::string_view document(reinterpret_cast<const char*>(data), size);
    try {
        check_markup(read_ssml(document, text_limit), document);
    } catch (const MarkupError& error) {
        const std::string_view message = error.what();
        fuzz::require(message.starts_with("SSML: "), "refusals name SSML", document);
    }
    return 0;
}
