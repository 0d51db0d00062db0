#include "synthesis/pipeline.h"

#include "audio/sample_clipping.h"
#include "synthesis/emotion_request.h"
#include "synthesis/error_hook.h"
#include "synthesis/prosody_contour.h"
#include "synthesis/vocoder/vocoder.h"
#include "voice/gv_switch.h"

namespace tts {
namespace {

constexpr std::size_t log_f0_stream = 1;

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
void apply_gv_switch(HTS_Engine& engine, const GvSwitch& gv_switch)
{
    HTS_SStreamSet& states = engine.sss;
    std::size_t state = 0;
    for (const HTS_LabelString* label = engine.label.head; label != nullptr; label = label->next) {
        const HTS_Boolean flag = gv_switch.gv_on(label->name) ? TRUE : FALSE;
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

} // namespace

std::vector<std::int16_t> render_label_sequence(HtsEngine& engine_record, const std::string& labels,
                                                EmotionTable& emotions, std::string_view emotion_request,
                                                const GvSwitch* gv_switch)
{
    if (labels.empty())
        return {};
    std::vector<std::string> lines = split_lines(labels);
    std::vector<char*> line_pointers;
    line_pointers.reserve(lines.size());
    for (std::string& line : lines)
        line_pointers.push_back(line.data());

    HTS_Engine& engine = engine_record.get();
    HTS_Engine_refresh(&engine);
    hts_checked("HTS_Engine_generate_state_sequence_from_strings", [&] {
        return HTS_Engine_generate_state_sequence_from_strings(&engine, line_pointers.data(),
                                                                line_pointers.size());
    });
    if (gv_switch != nullptr)
        apply_gv_switch(engine, *gv_switch);

    const EmotionProfile profile = select_emotion_profile(emotions, emotion_request, engine.sss.total_state);
    apply_duration_contour(engine.sss, profile);
    apply_pitch_contour(engine.sss, profile);
    {
        const GvWithheld withheld(engine.sss.sstream[log_f0_stream]);
        hts_checked("HTS_Engine_generate_parameter_sequence",
                    [&] { return HTS_Engine_generate_parameter_sequence(&engine); });
    }
    const std::vector<double> speech = vocoder::synthesize(engine);

    std::vector<std::int16_t> samples(speech.size());
    for (std::size_t k = 0; k < samples.size(); ++k)
        samples[k] = clip_to_sample(speech[k]);
    return samples;
}

} // namespace tts
