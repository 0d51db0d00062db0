#pragma once
// A marked-up text rendered piece by piece, for every answer alike (the whole file, the
// timings, the streamed file and the event stream). The text is cut into runs of words one
// voice speaks (a voice element names it, a language picks the voice of its locale); each
// run is analysed by Festival and rendered phrase by phrase as its labels come, with the
// markup's prosody, emotion and volume on the states and samples of the words they
// enclose, the request's own contour where the markup leaves rate or pitch unset, and the
// breaks' silence before their words. Every piece is converted to the request's answer
// rate, so that runs of voices with different rates join.
//
// A whole answer analyses each run as one utterance, the request's contour spanning its
// states, so that the whole file, the timings and the marks carry the same samples. A
// streamed answer cuts each run where Festival's text-to-speech mode ends its utterances
// and renders its sentences as the parts of render_parts_in_order, the request's contour
// laid over the run by place (see PlainSentences); marks and breaks stand before the same
// words.

#include "markup/markup_plan.h"
#include "rendering/render_settings.h"
#include "rendering/rendered_speech.h"
#include "rendering/request_contour.h"
#include "rendering/speech_request.h"
#include "rendering/spoken_parts.h"
#include "speech/speech_services.h"
#include "speech/synthesizer.h"
#include "transcription/phrase_source.h"

#include <cstddef>
#include <cstdint>
#include <functional>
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

class MarkupRenderer final : public SpokenParts {
public:
    enum class Analysis {
        // Each run as one utterance (whole answers).
        whole_runs,
        // Each run sentence by sentence (streamed answers).
        sentences,
    };

    // Selects every voice the markup names; throws RenderError as choose_voice does.
    MarkupRenderer(const SpeechRequest& request, const RenderSettings& settings, SpeechServices& services,
                   Analysis analysis = Analysis::whole_runs);
    MarkupRenderer(const MarkupRenderer&) = delete;
    MarkupRenderer& operator=(const MarkupRenderer&) = delete;
    ~MarkupRenderer() override;

    // The next piece, the parts analysed one after another; nothing once all are given.
    // Throws what rendering throws (see rendering_failure). At the call after a part's
    // first phrase was given, the rest of its labels are taken from Festival at once and
    // its process goes back to the pool.
    std::optional<MarkupPiece> next();

    // The parts for render_parts_in_order: an analysed part's labels are taken from
    // Festival at once, and its process goes back to the pool before it renders.
    std::size_t size() const override { return parts_.size(); }
    void analyse(std::size_t part) override;
    void render(std::size_t part, const std::function<void(StreamPiece)>& emit) override;

    // Lower-cased name of the request's voice.
    const std::string& voice() const { return voice_; }

private:
    struct Part {
        VoiceRun run;
        // Where it stands in the run a whole answer analyses as one.
        TextPlace place;
        bool starts_run = true;
    };
    struct RunState;

    std::unique_ptr<RunState> analyse_part(std::size_t part);
    // The next piece of `run`, none once it has given all.
    std::optional<MarkupPiece> next_piece(RunState& run);
    MarkupPiece render_phrase(RunState& run, const std::string& phrase);

    const SpeechRequest& request_;
    SpeechServices& services_;
    const Analysis analysis_;
    std::string voice_;
    std::vector<Part> parts_;
    // By lower-cased voice name.
    std::map<std::string, Synthesizer> synthesizers_;
    // Of each part, once analysed.
    std::vector<std::unique_ptr<RunState>> analysed_;
    // Of a run's parts analysed so far.
    std::size_t run_states_ = 0;
    // The part next() gives pieces of.
    std::size_t next_part_ = 0;
};

// A whole marked-up text as one rendering at the request's answer rate (one label's
// samples a "frame"), its marks counted in samples. Throws RenderError.
RenderedSpeech render_markup_speech(const SpeechRequest& request, const RenderSettings& settings,
                                    SpeechServices& services);

} // namespace tts
