#include "wyoming/sentence_cutter.h"

#include "platform/utf8_characters.h"

namespace tts {
namespace {

constexpr std::string_view ellipsis = "\xE2\x80\xA6";
constexpr std::string_view closers = "\"')]}";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where the sentence ending at `at` (a terminator) ends, closers included.
std::size_t after_closers(std::string_view text, std::size_t at)
{
    while (at < text.size() && closers.find(text[at]) != std::string_view::npos)
        ++at;
    return at;
}

// Where the first complete sentence of `text` ends, the blanks after it included; 0 when
// none is complete.
std::size_t sentence_end(std::string_view text)
{
    for (std::size_t k = 0; k < text.size(); ++k) {
        std::size_t end = std::string_view::npos;
        const char c = text[k];
        if (c == '\n')
            end = k + 1;
        else if (c == '.' || c == '!' || c == '?')
            end = after_closers(text, k + 1);
        else if (text.substr(k).starts_with(ellipsis))
            end = after_closers(text, k + ellipsis.size());
        // A line feed ends its sentence at once; a terminator once a blank follows it.
        if (end == std::string_view::npos || (c != '\n' && (end >= text.size() || !is_blank(text[end]))))
            continue;
        while (end < text.size() && is_blank(text[end]))
            ++end;
        return end;
    }
    return 0;
}

// Where to cut `text`, longer than `max_bytes`, to take at most `max_bytes` of it: after
// the last blank within them, else before the last UTF-8 character that starts within them.
std::size_t cut_within(std::string_view text, std::size_t max_bytes)
{
    const std::size_t blank = text.substr(0, max_bytes).find_last_of(" \t\r\n");
    if (blank != std::string_view::npos)
        return blank + 1;
    std::size_t cut = max_bytes;
    while (cut > 0 && !starts_character(text[cut]))
        --cut;
    return cut > 0 ? cut : max_bytes;
}

} // namespace

std::vector<std::string> SentenceCutter::take_pieces(std::size_t max_bytes)
{
    std::vector<std::string> pieces;
    std::string piece;
    std::size_t taken = 0;
    const std::string_view text(text_);
    for (;;) {
        const std::string_view rest = text.substr(taken);
        std::size_t end = sentence_end(rest);
        if (end == 0 && rest.size() <= max_bytes)
            break;
        if (end == 0 || end > max_bytes)
            end = cut_within(rest, max_bytes);
        if (piece.size() + end > max_bytes) {
            pieces.push_back(std::move(piece));
            piece.clear();
        }
        piece.append(rest.substr(0, end));
        taken += end;
    }
    if (!piece.empty())
        pieces.push_back(std::move(piece));
    text_.erase(0, taken);
    return pieces;
}

std::string SentenceCutter::take_rest()
{
    std::string rest = std::move(text_);
    text_.clear();
    return rest;
}

} // namespace tts
