/*
 * Walks the text token by token, asks the caller for the voice at each token's start and lengthens
 * the last run while the answer stays the same. Marks, breaks and pronunciations are then placed
 * by binary search over the ascending token starts, so their offsets must count bytes of the same
 * text. run_pronunciations needs a run made from the same markup, since it subtracts that run's
 * first_token.
 */
#include "markup/voice_runs.h"

#include <algorithm>

namespace tts {

std::vector<std::size_t> token_starts(const std::string& text)
{
    std::vector<std::size_t> starts;
    // Only a blank separates tokens: "ab  cd" gives 0 and 4.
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
        // The end stops at the word, so blanks between two runs belong to neither.
        runs.back().end = word_end == std::string::npos ? markup.text.size() : word_end;
        run_of_token.push_back(runs.size() - 1);
    }
    // run_at falls back to the last run, so there must be one even without words.
    if (runs.empty())
        runs.push_back({voice_of(settings_at(markup, 0)), 0, 0, 0, {}, {}});
    // A mark or break belongs to the run of the word it stands before.
    const auto run_at = [&](std::size_t offset) {
        // With starts 0 and 4, offset 4 finds token 1, while offset 5 finds none and goes to the
        // last run.
        const auto token = static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), offset) - starts.begin());
        return token < run_of_token.size() ? run_of_token[token] : runs.size() - 1;
    };
    for (std::size_t i = 0; i < markup.marks.size(); ++i)
        runs[run_at(markup.marks[i].offset)].marks.push_back(i);
    for (std::size_t i = 0; i < markup.breaks.size(); ++i)
        runs[run_at(markup.breaks[i].offset)].breaks.push_back(i);
    return runs;
}

std::vector<TokenPronunciation> run_pronunciations(const SpokenMarkup& markup, const VoiceRun& run)
{
    const std::vector<std::size_t> starts = token_starts(markup.text);
    const auto tokens_before = [&](std::size_t offset) {
        return static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), offset) - starts.begin());
    };
    std::vector<TokenPronunciation> pronunciations;
    for (const MarkupPronunciation& pronunciation : markup.pronunciations) {
        if (pronunciation.begin < run.begin || pronunciation.end > run.end || pronunciation.begin >= pronunciation.end)
            continue;
        // With starts 0, 3 and 6 and a run from token 1, a pronunciation from 3 to 8 becomes token
        // 0, length 2.
        const std::size_t first = tokens_before(pronunciation.begin);
        pronunciations.push_back({first - run.first_token, tokens_before(pronunciation.end) - first, &pronunciation});
    }
    return pronunciations;
}

} // namespace tts
