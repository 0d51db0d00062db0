#include "synthesis/pipeline.h"

#include "audio/sample_clipping.h"
#include "synthesis/error_hook.h"
#include "synthesis/prosody_contour.h"
#include "voice/gv_switch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <numeric>

namespace tts {
namespace {

constexpr const char* slt_voice =
    "/usr/share/festival/voices/us/cmu_us_slt_arctic_hts/hts/cmu_us_slt_arctic_hts.htsvoice";
constexpr std::size_t log_f0 = 1;

std::string read_file(const std::string& path)
{
    std::ifstream input(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
}

std::vector<std::string> label_names(const std::string& labels)
{
    std::vector<std::string> names;
    std::size_t begin = 0;
    for (std::size_t end; (end = labels.find('\n', begin)) != std::string::npos; begin = end + 1)
        names.push_back(labels.substr(begin, end - begin));
    return names;
}

// What the models alone give for the fixture's labels, read before any edit.
struct ModelStates {
    std::vector<std::size_t> durations;
    std::vector<double> log_f0_means;
    std::size_t total_frame = 0;
};

class SltPipeline : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string path = slt_voice;
        char* voices[] = {path.data()};
        ASSERT_TRUE(HTS_Engine_load(&engine.get(), voices, 1));
        labels = read_file(TTS_TEST_FIXTURES "/hello_world_slt.lab");
        ASSERT_EQ(label_names(labels).size(), 10U);
        models = model_states();
    }

    ModelStates model_states()
    {
        std::vector<std::string> lines = label_names(labels);
        std::vector<char*> pointers;
        for (auto& line : lines)
            pointers.push_back(line.data());
        HTS_Engine& e = engine.get();
        EXPECT_TRUE(HTS_Engine_generate_state_sequence_from_strings(&e, pointers.data(), pointers.size()));
        ModelStates states;
        states.durations.assign(e.sss.duration, e.sss.duration + e.sss.total_state);
        for (std::size_t i = 0; i < e.sss.total_state; ++i)
            states.log_f0_means.push_back(e.sss.sstream[log_f0].mean[i][0]);
        states.total_frame = e.sss.total_frame;
        HTS_Engine_refresh(&e);
        return states;
    }

    std::vector<std::size_t> durations() const
    {
        const HTS_SStreamSet& states = engine.get().sss;
        return {states.duration, states.duration + states.total_state};
    }

    std::size_t frame_period() const { return engine.get().condition.fperiod; }

    HtsEngine engine;
    std::string labels;
    ModelStates models;
    EmotionTable emotions;
};

TEST_F(SltPipeline, DefaultProfileKeepsModelDurationsAndFloorsLogF0Only)
{
    const auto samples = render_label_sequence(engine, labels, emotions, "", nullptr);
    const HTS_SStreamSet& states = engine.get().sss;
    ASSERT_EQ(states.total_state, 50U);
    EXPECT_EQ(durations(), models.durations);
    EXPECT_EQ(states.total_frame, models.total_frame);
    EXPECT_EQ(samples.size(), std::accumulate(models.durations.begin(), models.durations.end(), std::size_t{0}) *
                                  frame_period());
    for (std::size_t i = 0; i < states.total_state; ++i) {
        const double model = models.log_f0_means[i];
        EXPECT_EQ(states.sstream[log_f0].mean[i][0], model < std::log(10.0) ? std::log(10.0) : model) << i;
    }
    EXPECT_TRUE(std::any_of(samples.begin(), samples.end(), [](std::int16_t s) { return std::abs(s) > 1000; }));
}

TEST_F(SltPipeline, SamplesAreTheEngineOwnGenerationOfTheSameStreamsClipped)
{
    EmotionProfile& shifted = emotions[{EmotionClass::positive, EmotionClass::neutral}];
    shifted.f0_start = 4.0;
    shifted.f0_finish = -4.0;
    const auto samples = render_label_sequence(engine, labels, emotions, "emo-start:happiness", nullptr);
    // The streams of the utterance are still there: the library's own generation from them.
    ASSERT_TRUE(HTS_Engine_generate_sample_sequence(&engine.get()));
    const HTS_GStreamSet& generated = engine.get().gss;
    ASSERT_EQ(samples.size(), generated.total_nsample);
    int largest = 0;
    for (std::size_t k = 0; k < samples.size(); ++k)
        largest = std::max(largest, std::abs(samples[k] - clip_to_sample(generated.gspeech[k])));
    EXPECT_LE(largest, 1);
}

TEST_F(SltPipeline, DoubleSpeedFactorDoublesEveryStateBeforeTheRandomFrames)
{
    EmotionProfile& slow = emotions[{EmotionClass::positive, EmotionClass::neutral}];
    slow.speed_start = 2.0;
    slow.speed_finish = 2.0;
    const auto samples = render_label_sequence(engine, labels, emotions, "emo-start:happiness", nullptr);
    // No stored bits: the states get 1, 0, 1, 0, ... extra frames.
    std::vector<std::size_t> expected;
    for (std::size_t i = 0; i < models.durations.size(); ++i)
        expected.push_back(2 * models.durations[i] + (i % 2 == 0 ? 1 : 0));
    EXPECT_EQ(durations(), expected);
    const std::size_t total = std::accumulate(expected.begin(), expected.end(), std::size_t{0});
    EXPECT_EQ(engine.get().sss.total_frame, total);
    EXPECT_EQ(total, 2 * models.total_frame + models.durations.size() / 2);
    EXPECT_EQ(samples.size(), total * frame_period());
    EXPECT_EQ(slow.next_bit, models.durations.size());
}

struct ShiftCase {
    double semitones;
    // How many of the 50 states must end above and at the 10 Hz floor at least.
    std::size_t min_raised;
    std::size_t min_floored;
};

TEST_F(SltPipeline, SemitoneShiftMovesEveryStaticLogF0DownToTheTenHertzFloor)
{
    const std::vector<ShiftCase> cases = {{12.0, 50, 0}, {-48.0, 1, 1}};
    for (const auto& c : cases) {
        EmotionProfile& shifted = emotions[{EmotionClass::neutral, EmotionClass::neutral}];
        shifted.f0_start = c.semitones;
        shifted.f0_finish = c.semitones;
        render_label_sequence(engine, labels, emotions, "emo-start:positive;emo-finish:negative", nullptr);
        const HTS_SStreamSet& states = engine.get().sss;
        std::size_t floored = 0;
        for (std::size_t i = 0; i < states.total_state; ++i) {
            const double moved = models.log_f0_means[i] + c.semitones / 12.0 * std::numbers::ln2;
            floored += moved < std::log(10.0) ? 1 : 0;
            EXPECT_DOUBLE_EQ(states.sstream[log_f0].mean[i][0], std::max(moved, std::log(10.0)))
                << c.semitones << " semitones, state " << i;
        }
        EXPECT_GE(states.total_state - floored, c.min_raised) << c.semitones;
        EXPECT_GE(floored, c.min_floored) << c.semitones;
    }
}

TEST_F(SltPipeline, GlobalVarianceIsWithheldFromLogF0Only)
{
    render_label_sequence(engine, labels, emotions, "", nullptr);
    const HTS_Engine& e = engine.get();
    ASSERT_NE(e.sss.sstream[0].gv_mean, nullptr);
    EXPECT_NE(e.pss.pstream[0].gv_mean, nullptr);
    EXPECT_EQ(e.pss.pstream[log_f0].gv_mean, nullptr);
    EXPECT_EQ(e.pss.pstream[log_f0].gv_vari, nullptr);
    // Put back for the next refresh to release.
    EXPECT_NE(e.sss.sstream[log_f0].gv_mean, nullptr);
    EXPECT_NE(e.sss.sstream[log_f0].gv_vari, nullptr);
}

TEST_F(SltPipeline, SwitchFileSetsEveryStateGlobalVarianceFlagFromItsLabel)
{
    const GvSwitch gv_switch = GvSwitch::parse("QS gv-off { \"*-l+*\",\"*-ow+*\" }\n"
                                               "{*}[2]\n{\n   0 gv-off \"gv_2\" \"gv_1\"\n}\n",
                                               "switch");
    render_label_sequence(engine, labels, emotions, "", &gv_switch);
    const HTS_SStreamSet& states = engine.get().sss;
    const auto names = label_names(labels);
    std::size_t off = 0;
    for (std::size_t i = 0; i < states.total_state; ++i) {
        const std::string& name = names[i / states.nstate];
        const bool on = name.find("-l+") == std::string::npos && name.find("-ow+") == std::string::npos;
        off += on ? 0 : 1;
        for (std::size_t s = 0; s < states.nstream; ++s)
            EXPECT_EQ(states.sstream[s].gv_switch[i], on ? TRUE : FALSE) << "state " << i << " stream " << s;
    }
    EXPECT_EQ(off, 3 * states.nstate);
}

TEST_F(SltPipeline, LibraryErrorArrivesAsExceptionAndTheNextUtteranceWorks)
{
    render_label_sequence(engine, labels, emotions, "", nullptr);
    try {
        hts_checked("HTS_Engine_generate_parameter_sequence",
                    [&] { return HTS_Engine_generate_parameter_sequence(&engine.get()); });
        ADD_FAILURE() << "a second parameter generation without refresh must fail";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("HTS_PStreamSet should be clear"), std::string::npos)
            << error.what();
    }
    EXPECT_EQ(render_label_sequence(engine, labels, emotions, "", nullptr).size(),
              models.total_frame * frame_period());
}

TEST_F(SltPipeline, EmptyLabelsGiveNoSamplesAndLeaveTheLastUtterance)
{
    const auto samples = render_label_sequence(engine, labels, emotions, "", nullptr);
    EXPECT_TRUE(render_label_sequence(engine, "", emotions, "", nullptr).empty());
    EXPECT_EQ(engine.get().pss.total_frame * frame_period(), samples.size());
    EXPECT_EQ(durations(), models.durations);
}

TEST_F(SltPipeline, LabelsWithoutAnyLabelFailWithOneMessage)
{
    try {
        render_label_sequence(engine, " \n", emotions, "", nullptr);
        ADD_FAILURE() << "a sequence without labels must fail";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "HTS_Engine_generate_state_sequence_from_strings failed");
    }
    EXPECT_EQ(render_label_sequence(engine, labels, emotions, "", nullptr).size(),
              models.total_frame * frame_period());
}

} // namespace
} // namespace tts
