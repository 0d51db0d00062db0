#pragma once
// A marked-up text cut where its voice changes: each run of neighbouring words one voice
// speaks is analysed and rendered as one utterance, and the runs' audio is joined in order.

#include "markup/spoken_markup.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tts {

struct VoiceRun {
    // The voice of every word of the run, as the caller named it.
    std::string voice;
    // The run's text: the markup's text from `begin` to `end`, whole words.
    std::size_t begin = 0;
    std::size_t end = 0;
    // The index of the run's first blank-separated token in the markup's text.
    std::size_t first_token = 0;
    // Indices into the markup's marks and breaks: those that stand before a word of the
    // run, and for the last run also those after the last word.
    std::vector<std::size_t> marks;
    std::vector<std::size_t> breaks;
};

// Names the voice of the words with these settings.
using VoiceOfSettings = std::function<std::string(const SpanSettings& settings)>;

// The runs of `markup` in order, neighbouring runs differing in their voice. A text
// without words is one empty run holding every mark and break, with the voice of the
// text's start.
std::vector<VoiceRun> split_voice_runs(const SpokenMarkup& markup, const VoiceOfSettings& voice_of);

// Where each blank-separated token of `text` starts.
std::vector<std::size_t> token_starts(const std::string& text);

// A pronunciation the markup gives words of a run: its tokens, counted from 0 in the
// run's text.
struct TokenPronunciation {
    std::size_t first_token = 0;
    std::size_t tokens = 0;
    const MarkupPronunciation* pronunciation = nullptr;
};

// The pronunciations of the words of `run` (those wholly inside it), in text order.
std::vector<TokenPronunciation> run_pronunciations(const SpokenMarkup& markup, const VoiceRun& run);

} // namespace tts
