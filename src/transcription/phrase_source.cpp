/*
 * Cuts a label sequence into phrases and hands them out in order. CutPhrases does all the cutting
 * when it is built, and next_phrase() then only takes pieces off the front of a queue.
 */
#include "transcription/phrase_source.h"

#include <algorithm>
#include <sstream>
#include <utility>

namespace tts {
namespace {

constexpr std::string_view pause_marker = "-pau+";

} // namespace

bool is_pause_label(std::string_view label) { return label.find(pause_marker) != std::string_view::npos; }

// Without a line feed, find gives npos and substr takes the whole text as the first label.
bool starts_with_pause(std::string_view labels) { return is_pause_label(labels.substr(0, labels.find('\n'))); }

std::vector<std::string> phrase_pieces(const std::string& labels)
{
    std::vector<std::string> pieces;
    std::string piece;
    std::istringstream lines(labels);
    bool first = true;
    for (std::string line; std::getline(lines, line); first = false) {
        piece += line;
        piece += '\n';
        // The closing pause stays in the phrase it ends: pause, a, b, pause, c gives "pause, a, b,
        // pause" and "c", the latter added after the loop.
        if (!first && is_pause_label(line)) {
            pieces.push_back(std::move(piece));
            piece.clear();
        }
    }
    if (!piece.empty())
        pieces.push_back(std::move(piece));
    return pieces;
}

std::size_t label_lines(const std::string& labels)
{
    return static_cast<std::size_t>(std::count(labels.begin(), labels.end(), '\n'));
}

CutPhrases::CutPhrases(const std::string& labels, std::vector<int> segment_tokens)
    : label_count_(label_lines(labels)), segment_tokens_(std::move(segment_tokens))
{
    std::vector<std::string> pieces = phrase_pieces(labels);
    pieces_.assign(std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end()));
}

std::string CutPhrases::next_phrase()
{
    // An empty string can only mean the end, because each piece holds at least one line feed.
    if (pieces_.empty())
        return {};
    std::string piece = std::move(pieces_.front());
    pieces_.pop_front();
    return piece;
}

std::unique_ptr<PhraseSource> remaining_phrases(PhraseSource& phrases)
{
    std::string labels;
    for (std::string piece = phrases.next_phrase(); !piece.empty(); piece = phrases.next_phrase())
        labels += piece;
    // The result counts only the labels still to come and carries no segment tokens.
    return std::make_unique<CutPhrases>(labels);
}

} // namespace tts
