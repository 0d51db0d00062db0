#include "markup/voice_runs.h"

#include <algorithm>

namespace tts {

std::vector<std::size_t> token_starts(const std::string& text)
{
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] != ' ' && (i == 0 || text[i - 1] == ' '))
            starts.push_back(i);
    return starts;
}

std::vector<VoiceRun> split_voice_runs(const SpokenMarkup& markup, const VoiceOfSettings& voice_of)
{
    const std::vector<std::size_t> starts = token_starts(markup.text);
    std::vector<VoiceRun> runs;
    // The run of each token.
    std::vector<std::size_t> run_of_token;
    for (std::size_t token = 0; token < starts.size(); ++token) {
        std::string voice = voice_of(settings_at(markup, starts[token]));
        if (runs.empty() || runs.back().voice != voice)
            runs.push_back({std::move(voice), starts[token], starts[token], token, {}, {}});
        const std::size_t word_end = markup.text.find(' ', starts[token]);
        runs.back().end = word_end == std::string::npos ? markup.text.size() : word_end;
        run_of_token.push_back(runs.size() - 1);
    }
    if (runs.empty())
        runs.push_back({voice_of(settings_at(markup, 0)), 0, 0, 0, {}, {}});
    // A mark or break belongs to the run of the word it stands before.
    const auto run_at = [&](std::size_t offset) {
        const auto token = static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), offset) - starts.begin());
        return token < run_of_token.size() ? run_of_token[token] : runs.size() - 1;
    };
    for (std::size_t i = 0; i < markup.marks.size(); ++i)
        runs[run_at(markup.marks[i].offset)].marks.push_back(i);
    for (std::size_t i = 0; i < markup.breaks.size(); ++i)
        runs[run_at(markup.breaks[i].offset)].breaks.push_back(i);
    return runs;
}

std::vector<VoiceRun> cut_at_marks_and_breaks(const SpokenMarkup& markup, const VoiceRun& run)
{
    const std::vector<std::size_t> starts = token_starts(markup.text);
    const auto token_at = [&](std::size_t offset) {
        return static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), offset) - starts.begin());
    };
    const auto word_end = [&](std::size_t token) {
        const std::size_t end = markup.text.find(' ', starts[token]);
        return end == std::string::npos ? markup.text.size() : end;
    };
    // The run's tokens are [run.first_token, end_token).
    const std::size_t end_token = run.end > run.begin ? token_at(run.end) : run.first_token;
    std::vector<VoiceRun> pieces;
    const auto piece_of = [&](std::size_t token) -> VoiceRun& {
        if (token > run.first_token && token < end_token && starts[token] > pieces.back().begin) {
            pieces.back().end = word_end(token - 1);
            pieces.push_back({run.voice, starts[token], run.end, token, {}, {}});
        }
        return pieces.back();
    };
    pieces.push_back({run.voice, run.begin, run.end, run.first_token, {}, {}});
    // Marks and breaks in the order of their places, each cutting before its word.
    std::size_t mark = 0;
    std::size_t pause = 0;
    while (mark < run.marks.size() || pause < run.breaks.size()) {
        const bool mark_first =
            pause == run.breaks.size()
            || (mark < run.marks.size()
                && markup.marks[run.marks[mark]].offset <= markup.breaks[run.breaks[pause]].offset);
        if (mark_first) {
            piece_of(token_at(markup.marks[run.marks[mark]].offset)).marks.push_back(run.marks[mark]);
            ++mark;
        } else {
            piece_of(token_at(markup.breaks[run.breaks[pause]].offset)).breaks.push_back(run.breaks[pause]);
            ++pause;
        }
    }
    return pieces;
}

} // namespace tts
