#include "synthesis/pipeline.h"

#include "audio/sample_clipping.h"
#include "slicing/slice_boundary.h"
#include "synthesis/emotion_request.h"
#include "synthesis/error_hook.h"
#include "synthesis/prosody_contour.h"
#include "synthesis/utterance_engine.h"
#include "synthesis/vocoder/vocoder.h"

#include <algorithm>
#include <malloc.h>

namespace tts {
namespace {

constexpr std::size_t log_f0_stream = 1;

// An utterance at least this long (about two and a half minutes at 5 ms frames) hands
// the memory of its state sequence back to the system as it goes, once the equal arrays
// are shared and again before the vocoder runs: the sequence is many small blocks, which
// the allocator would otherwise keep, while the parameters and the samples are new large
// blocks.
constexpr std::size_t trim_after_frames = 30000;

// The label sequence as separate, writable lines (the library takes char**).
std::vector<std::string> split_lines(const std::string& labels)
{
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < labels.size()) {
        std::size_t end = labels.find('\n', begin);
        if (end == std::string::npos)
            end = labels.size();
        lines.emplace_back(labels, begin, end - begin);
        begin = end + 1;
    }
    return lines;
}

// Sets each state's global-variance flag from the switch's verdict on its label, in every
// stream that has flags (only streams with global variance have them).
void apply_gv_switch(HTS_Engine& engine, const GvDecision& gv_on)
{
    HTS_SStreamSet& states = engine.sss;
    std::size_t state = 0;
    for (const HTS_LabelString* label = engine.label.head; label != nullptr; label = label->next) {
        const HTS_Boolean flag = gv_on(label->name) ? TRUE : FALSE;
        for (std::size_t k = 0; k < states.nstate && state < states.total_state; ++k, ++state)
            for (std::size_t s = 0; s < states.nstream; ++s)
                if (states.sstream[s].gv_switch != nullptr)
                    states.sstream[s].gv_switch[state] = flag;
    }
}

// Hides a stream's global-variance statistics from parameter generation and puts them
// back afterwards, also when generation throws, so that the next refresh releases them.
class GvWithheld {
public:
    explicit GvWithheld(HTS_SStream& stream)
        : stream_(stream), mean_(stream.gv_mean), variance_(stream.gv_vari)
    {
        stream_.gv_mean = nullptr;
        stream_.gv_vari = nullptr;
    }
    ~GvWithheld()
    {
        stream_.gv_mean = mean_;
        stream_.gv_vari = variance_;
    }
    GvWithheld(const GvWithheld&) = delete;
    GvWithheld& operator=(const GvWithheld&) = delete;

private:
    HTS_SStream& stream_;
    double* mean_;
    double* variance_;
};

// Frames of each label: the durations of its states.
std::vector<std::size_t> label_frames(const HTS_SStreamSet& states)
{
    std::vector<std::size_t> frames;
    if (states.nstate == 0)
        return frames;
    frames.reserve(states.total_state / states.nstate);
    for (std::size_t state = 0; state < states.total_state; state += states.nstate) {
        std::size_t sum = 0;
        for (std::size_t k = state; k < state + states.nstate && k < states.total_state; ++k)
            sum += states.duration[k];
        frames.push_back(sum);
    }
    return frames;
}

} // namespace

bool prepare_states(UtteranceEngine& utterance, const std::string& labels, const ProfileChooser& choose_profile,
                    const GvDecision& gv_on, const StateAdjuster& adjust)
{
    if (labels.empty())
        return false;
    std::vector<std::string> lines = split_lines(labels);
    std::vector<char*> line_pointers;
    line_pointers.reserve(lines.size());
    for (std::string& line : lines)
        line_pointers.push_back(line.data());

    HTS_Engine& engine = utterance.get();
    hts_checked("HTS_Engine_generate_state_sequence_from_strings", [&] {
        return HTS_Engine_generate_state_sequence_from_strings(&engine, line_pointers.data(),
                                                                line_pointers.size());
    });
    if (gv_on)
        apply_gv_switch(engine, gv_on);
    const EmotionProfile profile = choose_profile(engine.sss.total_state);
    apply_duration_contour(engine.sss, profile);
    apply_pitch_contour(engine.sss, profile);
    if (adjust)
        adjust(engine.sss);
    return true;
}

void generate_parameters(UtteranceEngine& utterance)
{
    HTS_Engine& engine = utterance.get();
    const GvWithheld withheld(engine.sss.sstream[log_f0_stream]);
    utterance.set_parameters(generate_parameter_streams(engine.sss, engine.condition));
}

void generate_parameters_with_library(UtteranceEngine& utterance)
{
    HTS_Engine& engine = utterance.get();
    const GvWithheld withheld(engine.sss.sstream[log_f0_stream]);
    hts_checked("HTS_Engine_generate_parameter_sequence", [&] { return HTS_Engine_generate_parameter_sequence(&engine); });
}

std::vector<std::int16_t> generate_waveform(UtteranceEngine& utterance)
{
    const HTS_Engine& engine = utterance.get();
    const HTS_PStreamSet& streams = utterance.parameter_streams();
    const vocoder::VocoderSettings settings = vocoder::settings_of(engine.condition);
    std::vector<std::int16_t> samples;
    samples.reserve(streams.total_frame * settings.frame_period);
    const vocoder::FrameSink sink = [&samples](std::span<const double> frame) {
        for (const double value : frame)
            samples.push_back(clip_to_sample(value));
    };
    vocoder::VocoderStream stream(streams, settings);
    const std::size_t slice_frames = std::max<std::size_t>(1, settings.sampling_rate / settings.frame_period);
    while (!stream.finished()) {
        stream.render(slice_frames, sink);
        slice_boundary();
    }
    return samples;
}

std::vector<std::int16_t> generate_samples(UtteranceEngine& utterance)
{
    generate_parameters(utterance);
    return generate_waveform(utterance);
}

RenderedUtterance render_label_sequence(const HtsEngine& voice, const std::string& labels,
                                        const ProfileChooser& choose_profile, const GvDecision& gv_on,
                                        const StateAdjuster& adjust, FrameF0 f0)
{
    RenderedUtterance result;
    UtteranceEngine utterance(voice);
    if (!prepare_states(utterance, labels, choose_profile, gv_on, adjust))
        return result;
    result.label_frames = label_frames(utterance.get().sss);
    result.frame_period = HTS_Engine_get_fperiod(&utterance.get());
    const std::size_t frames = utterance.get().sss.total_frame;
    utterance.share_equal_states();
    if (frames >= trim_after_frames)
        ::malloc_trim(0);
    slice_boundary();
    generate_parameters(utterance);
    if (f0 == FrameF0::keep)
        result.f0 = vocoder::frame_f0(utterance.parameter_streams());
    slice_boundary();
    // The vocoder needs only the parameters.
    utterance.release_states();
    if (frames >= trim_after_frames)
        ::malloc_trim(0);
    result.samples = generate_waveform(utterance);
    return result;
}

} // namespace tts
