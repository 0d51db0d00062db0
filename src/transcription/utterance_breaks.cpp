#include "transcription/utterance_breaks.h"

#include <algorithm>
#include <array>
#include <optional>

namespace tts {
namespace {

constexpr std::string_view white_space = " \t\n\r";
// Festival's token.punctuation: stripped from a token's end.
constexpr std::string_view punctuation = "\"'`.,:;!?(){}[]";
// Festival's token.prepunctuation: stripped from a token's start.
constexpr std::string_view prepunctuation = "\"'`({[";
// The Catalan front end's prepunctuation beyond Festival's: ¿ and ¡ (in UTF-8).
constexpr std::array<std::string_view, 2> opening_marks = {"\xC2\xBF", "\xC2\xA1"};
// Punctuation that always ends an utterance.
constexpr std::string_view final_punctuation = "?:!;";

struct Token {
    // The white space before the token.
    std::string_view white_space;
    // Where the token's bytes are in the text.
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string_view name;
    std::string_view punctuation;
};

bool is_white(char c) { return white_space.find(c) != std::string_view::npos; }

bool is_capital(char c) { return c >= 'A' && c <= 'Z'; }

bool is_letter(char c) { return is_capital(c) || (c >= 'a' && c <= 'z'); }

// The length of the prepunctuation character at the start of `text`, 0 when none is.
std::size_t opening_length(std::string_view text)
{
    if (!text.empty() && prepunctuation.find(text.front()) != std::string_view::npos)
        return 1;
    for (const std::string_view mark : opening_marks)
        if (text.starts_with(mark))
            return mark.size();
    return 0;
}

// The token of `text` starting at `at` (past the white space before it), none at the end.
std::optional<Token> read_token(std::string_view text, std::size_t& at)
{
    const std::size_t spaced = at;
    while (at < text.size() && is_white(text[at]))
        ++at;
    if (at == text.size())
        return std::nullopt;
    Token token;
    token.white_space = text.substr(spaced, at - spaced);
    token.begin = at;
    while (at < text.size() && !is_white(text[at]))
        ++at;
    token.end = at;
    std::string_view word = text.substr(token.begin, token.end - token.begin);
    // Prepunctuation only when something is left after it.
    std::size_t opening = 0;
    for (std::size_t length = opening_length(word); length > 0; length = opening_length(word.substr(opening)))
        opening += length;
    if (opening < word.size())
        word.remove_prefix(opening);
    // Punctuation leaves at least the name's first character.
    std::size_t name_end = word.size();
    while (name_end > 1 && punctuation.find(word[name_end - 1]) != std::string_view::npos)
        --name_end;
    token.name = word.substr(0, name_end);
    token.punctuation = word.substr(name_end);
    return token;
}

// A name Festival's tree takes for an abbreviation: one holding a period, one to three
// letters starting with a capital, or "etc".
bool looks_abbreviated(std::string_view name)
{
    if (name.find('.') != std::string_view::npos || name == "etc")
        return true;
    return name.size() <= 3 && is_capital(name.front()) && std::all_of(name.begin(), name.end(), is_letter);
}

// Whether an utterance ends after `token`, its `count`th, with `next` after it.
bool ends_utterance(const Token& token, std::size_t count, const Token& next)
{
    if (count >= max_utterance_tokens)
        return true;
    if (std::count(next.white_space.begin(), next.white_space.end(), '\n') >= 2)
        return true;
    if (token.name.size() >= 2 && token.name.find_first_not_of('-') == std::string_view::npos)
        return true;
    const std::string_view marks = token.punctuation;
    if (marks.find_first_of(final_punctuation) != std::string_view::npos)
        return true;
    if (marks.find('.') == std::string_view::npos)
        return false;
    if (marks.size() >= 2)
        return !(marks.front() == '.' && marks.back() == ',');
    const bool one_blank = next.white_space == " ";
    const bool capital_follows = is_capital(next.name.front());
    if (looks_abbreviated(token.name))
        return !one_blank && capital_follows;
    return !one_blank || capital_follows;
}

} // namespace

std::vector<TextSpan> utterance_spans(std::string_view text)
{
    std::vector<TextSpan> spans;
    std::size_t at = 0;
    std::optional<Token> token = read_token(text, at);
    if (!token)
        return spans;
    spans.push_back({token->begin, token->end});
    std::size_t count = 1;
    for (std::optional<Token> next = read_token(text, at); next; token = next, next = read_token(text, at)) {
        if (ends_utterance(*token, count, *next)) {
            spans.push_back({next->begin, next->end});
            count = 1;
        } else {
            spans.back().end = next->end;
            ++count;
        }
    }
    return spans;
}

} // namespace tts
