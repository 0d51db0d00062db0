#pragma once
// A marked-up text rendered piece by piece, for every answer alike (the whole file, the
// timings, the streamed file and the event stream), so that they all carry the same
// samples. The text is cut into runs of words one voice speaks (a voice element names
// it, a language picks the voice of its locale); each run is analysed by Festival once,
// as one utterance, and rendered phrase by phrase as its labels come, with the markup's
// prosody, emotion and volume on the states and samples of the words they enclose, the
// request's own contour (spanning the run) where the markup leaves rate or pitch unset,
// and the breaks' silence before their words. Every piece is converted to the request's
// answer rate, so that runs of voices with different rates join.

#include "markup/markup_plan.h"
#include "rendering/render_settings.h"
#include "rendering/rendered_speech.h"
#include "rendering/speech_request.h"
#include "speech/speech_services.h"
#include "speech/synthesizer.h"
#include "transcription/phrase_source.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tts {

struct MarkupPiece {
    // At the request's answer rate: the audio of some labels with the silence of the breaks
    // before them (and, at the end of a run, after them).
    std::vector<std::int16_t> samples;
    // The piece's labels, one a line.
    std::string labels;
    // Samples of each label; the silence of a break belongs to the label before it. The
    // silence at the piece's start before its first label, which belongs to the label
    // before the piece (to the first label when none precedes), is `leading_silence`.
    std::vector<std::size_t> label_samples;
    std::size_t leading_silence = 0;
    // Name and the samples of the piece before each mark that stands in it.
    std::vector<std::pair<std::string, std::size_t>> marks;
};

class MarkupRenderer {
public:
    // Selects every voice the markup names; throws RenderError as choose_voice does.
    MarkupRenderer(const SpeechRequest& request, const RenderSettings& settings, SpeechServices& services);
    MarkupRenderer(const MarkupRenderer&) = delete;
    MarkupRenderer& operator=(const MarkupRenderer&) = delete;
    ~MarkupRenderer();

    // The next piece; nothing once all are given. Throws what rendering throws (see
    // rendering_failure). At the call after a run's first phrase was given, the rest of
    // the run's labels are taken from Festival at once and its process goes back to the pool.
    std::optional<MarkupPiece> next();

    // Lower-cased name of the request's voice.
    const std::string& voice() const { return voice_; }

private:
    struct RunState;

    // Starts run `run_` when none is going.
    void start_run();
    MarkupPiece render_phrase(const std::string& phrase);

    const SpeechRequest& request_;
    SpeechServices& services_;
    std::string voice_;
    std::vector<VoiceRun> runs_;
    // By lower-cased voice name.
    std::map<std::string, Synthesizer> synthesizers_;
    std::size_t run_ = 0;
    std::unique_ptr<RunState> current_;
};

// A whole marked-up text as one rendering at the request's answer rate (one label's
// samples a "frame"), its marks counted in samples. Throws RenderError.
RenderedSpeech render_markup_speech(const SpeechRequest& request, const RenderSettings& settings,
                                    SpeechServices& services);

} // namespace tts
