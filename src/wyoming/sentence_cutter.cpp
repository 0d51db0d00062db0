#include "wyoming/sentence_cutter.h"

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

} // namespace

std::string SentenceCutter::take_complete()
{
    std::size_t cut = 0;
    for (std::size_t k = 0; k < text_.size(); ++k) {
        std::size_t end = std::string::npos;
        const char c = text_[k];
        if (c == '\n')
            end = k + 1;
        else if (c == '.' || c == '!' || c == '?')
            end = after_closers(text_, k + 1);
        else if (std::string_view(text_).substr(k).starts_with(ellipsis))
            end = after_closers(text_, k + ellipsis.size());
        // A line feed ends its sentence at once; a terminator once a blank follows it.
        if (end == std::string::npos || (c != '\n' && (end >= text_.size() || !is_blank(text_[end]))))
            continue;
        while (end < text_.size() && is_blank(text_[end]))
            ++end;
        cut = end;
        k = end - 1;
    }
    std::string complete = text_.substr(0, cut);
    text_.erase(0, cut);
    return complete;
}

std::string SentenceCutter::take_rest()
{
    std::string rest = std::move(text_);
    text_.clear();
    return rest;
}

} // namespace tts
