/*
 * Limits symbol runs and word lengths in text meant for Festival, and maps the resulting pieces
 * back to the original words. cut_long_words and cut_token_origins both shorten symbol runs first
 * and then count characters by the same rules. They must change together, or the origins would no
 * longer match the pieces.
 */
#include "transcription/long_words.h"

#include "platform/utf8_characters.h"

namespace tts {
namespace {

bool is_blank(char byte)
{
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\f' || byte == '\v';
}

// Ends each piece of a cut word: the comma ends Festival's phrase there, as its work on
// a phrase grows with the square of the phrase's length.
constexpr std::string_view piece_separator = ", ";

// Non-ASCII bytes are above 0x7F and so never count as symbols.
bool is_symbol(char byte)
{
    const auto code = static_cast<unsigned char>(byte);
    const bool letter_or_digit =
        (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z');
    return code > ' ' && code < 0x7F && !letter_or_digit;
}

} // namespace

std::string shorten_symbol_runs(std::string_view utf8)
{
    std::string text;
    text.reserve(utf8.size());
    std::size_t run = 0;
    for (const char byte : utf8) {
        // Different symbols share one run; any other byte, a blank included, ends it.
        run = is_symbol(byte) ? run + 1 : 0;
        if (run <= max_symbol_run)
            text += byte;
    }
    return text;
}

std::string cut_long_words(std::string_view original)
{
    const std::string utf8 = shorten_symbol_runs(original);
    std::string text;
    text.reserve(utf8.size() + piece_separator.size() * (utf8.size() / max_word_characters));
    std::size_t run = 0;
    for (const char byte : utf8) {
        if (is_blank(byte)) {
            run = 0;
        } else if (starts_character(byte)) {
            // The cut waits for the next character, so a word of exactly max_word_characters gets
            // no separator.
            if (run == max_word_characters) {
                text += piece_separator;
                run = 0;
            }
            ++run;
        }
        text += byte;
    }
    return text;
}

std::vector<int> cut_token_origins(std::string_view original)
{
    const std::string utf8 = shorten_symbol_runs(original);
    std::vector<int> origins;
    int token = -1;
    std::size_t run = 0;
    for (const char byte : utf8) {
        if (is_blank(byte)) {
            run = 0;
        } else if (starts_character(byte)) {
            if (run == 0)
                ++token;
            // True at a word's first character and wherever cut_long_words cuts: a first word of 2
            // * max_word_characters + 1 characters gives 0, 0, 0.
            if (run % max_word_characters == 0)
                origins.push_back(token);
            ++run;
        }
    }
    return origins;
}

} // namespace tts
