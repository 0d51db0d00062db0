/*
 * Renders a fixed label file through the speech pipeline with a real HTS voice and checks the
 * durations, pitch, global variance and samples that come out. The fixture loads the voice and
 * records what the models give before a profile changes anything; tests then put profiles in the
 * emotion table, call render and compare the edited states with that record. The last utterance is
 * kept, so a test can let the library generate from the same states. Other tests go through
 * render_label_sequence, which returns samples with frame counts per label.
 */
#include "synthesis/pipeline.h"
#include "support/test_data.h"

#include "audio/sample_clipping.h"
#include "synthesis/emotion_request.h"
#include "synthesis/prosody_contour.h"
#include "voice/gv_switch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <numeric>
#include <optional>
#include <thread>

namespace tts {
namespace {

const std::string slt_voice = test::slt_voice_file.string();
constexpr std::size_t log_f0 = 1;

// An unreadable path gives an empty string rather than an error; the fixture's check for 10 labels
// then catches it.
std::string read_file(const std::string& path)
{
    std::ifstream input(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
}

// A line counts only when a newline ends it: "a\nb\n" gives a and b, while "a\nb" gives just a.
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
        labels = read_file(test::fixture_file("hello_world_slt.lab"));
        ASSERT_EQ(label_names(labels).size(), 10U);
        models = model_states();
    }

    ModelStates model_states()
    {
        std::vector<std::string> lines = label_names(labels);
        std::vector<char*> pointers;
        // By reference, because the pointers must lead into `lines`, which lives until the
        // function ends; a copy would be gone after each turn.
        for (auto& line : lines)
            pointers.push_back(line.data());
        HTS_Engine& e = engine.get();
        // EXPECT, since a fatal ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(HTS_Engine_generate_state_sequence_from_strings(&e, pointers.data(), pointers.size()));
        ModelStates states;
        states.durations.assign(e.sss.duration, e.sss.duration + e.sss.total_state);
        for (std::size_t i = 0; i < e.sss.total_state; ++i)
            states.log_f0_means.push_back(e.sss.sstream[log_f0].mean[i][0]);
        states.total_frame = e.sss.total_frame;
        // Clears the generated states so that the shared engine holds none when utterances are
        // built from it; the values above are copies and survive.
        HTS_Engine_refresh(&e);
        return states;
    }

    // Renders `text_labels` in a fresh utterance record that stays for inspection.
    std::vector<std::int16_t> render(const std::string& text_labels, const std::string& request,
                                     const GvSwitch* gv_switch = nullptr)
    {
        // Destroys the previous record and builds a new one, so a reference got from rendered()
        // before this call no longer holds.
        utterance.emplace(engine);
        GvDecision gv_on;
        if (gv_switch != nullptr)
            gv_on = [gv_switch](std::string_view label) { return gv_switch->gv_on(label); };
        const ProfileChooser choose = [&](std::size_t states) {
            return select_emotion_profile(emotions, cursors, request, states);
        };
        if (!prepare_states(*utterance, text_labels, choose, gv_on))
            return {};
        return generate_samples(*utterance);
    }

    std::vector<std::int16_t> render(const std::string& request, const GvSwitch* gv_switch = nullptr)
    {
        return render(labels, request, gv_switch);
    }

    const HTS_Engine& rendered() { return utterance->get(); }

    std::vector<std::size_t> durations()
    {
        const HTS_SStreamSet& states = rendered().sss;
        return {states.duration, states.duration + states.total_state};
    }

    std::size_t frame_period() const { return engine.get().condition.fperiod; }

    HtsEngine engine;
    std::optional<UtteranceEngine> utterance;
    std::string labels;
    ModelStates models;
    EmotionTable emotions;
    EmotionCursors cursors;
};

// With an empty emotion table and an empty request the profile changes nothing but the floor: a
// state mean below ln 10 (about 2.303, or 10 Hz) comes out as exactly ln 10, and a higher one
// stays bit for bit.
TEST_F(SltPipeline, DefaultProfileKeepsModelDurationsAndFloorsLogF0Only)
{
    const auto samples = render("");
    const HTS_SStreamSet& states = rendered().sss;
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
    // The request names only a start emotion, and this entry, positive to neutral, serves it. The
    // shift falls by 8/50 semitone per state: 4 at state 0, 0 at state 25 and -3.84 at state 49.
    EmotionProfile& shifted = emotions[{EmotionClass::positive, EmotionClass::neutral}];
    shifted.f0_start = 4.0;
    shifted.f0_finish = -4.0;
    const auto samples = render("emo-start:happiness");
    // The states of the utterance are still there: the library's own parameter and sample
    // generation from them.
    generate_parameters_with_library(*utterance);
    HTS_Engine& record = utterance->get();
    ASSERT_TRUE(HTS_Engine_generate_sample_sequence(&record));
    ASSERT_EQ(samples.size(), record.gss.total_nsample);
    int largest = 0;
    for (std::size_t k = 0; k < samples.size(); ++k)
        largest = std::max(largest, std::abs(samples[k] - clip_to_sample(record.gss.gspeech[k])));
    // One step of tolerance: two calculations that differ in the last bits can round to
    // neighbouring 16-bit values.
    EXPECT_LE(largest, 1);
}

TEST_F(SltPipeline, DoubleSpeedFactorDoublesEveryStateBeforeTheRandomFrames)
{
    // The models give the fixture's 50 states these durations, 210 frames in all.
    const std::vector<std::size_t> model_durations = {
        1, 1, 4, 21, 6,  3, 2, 11, 1, 1,  2, 1, 1, 1, 1,  2, 2, 2, 2, 2,  3, 2, 3, 2, 3,
        2, 2, 5, 10, 4,  2, 6, 7, 2, 9,   1, 3, 14, 4, 4, 2, 3, 2, 3, 8,  2, 11, 7, 13, 4,
    };
    ASSERT_EQ(models.durations, model_durations);
    EmotionProfile& slow = emotions[{EmotionClass::positive, EmotionClass::neutral}];
    slow.speed_start = 2.0;
    slow.speed_finish = 2.0;
    const auto samples = render("emo-start:happiness");
    // Each doubled; with no stored bits the first, third, fifth ... state gets one frame
    // more: 420 + 25 frames.
    const std::vector<std::size_t> expected = {
        3, 2, 9, 42, 13,  6, 5, 22, 3, 2,  5, 2, 3, 2, 3,   4, 5, 4, 5, 4,    7, 4, 7, 4, 7,
        4, 5, 10, 21, 8,  5, 12, 15, 4, 19, 2, 7, 28, 9, 8, 5, 6, 5, 6, 17,  4, 23, 14, 27, 8,
    };
    EXPECT_EQ(durations(), expected);
    EXPECT_EQ(rendered().sss.total_frame, 445U);
    ASSERT_EQ(frame_period(), 160U);
    EXPECT_EQ(samples.size(), 445U * 160U);
    // The cursor ends at the state count: a state takes one step whether or not it gets an extra
    // frame.
    EXPECT_EQ((cursors[{EmotionClass::positive, EmotionClass::neutral}]), 50U);
}

struct ShiftCase {
    double semitones;
    // What the shift does to every state's pitch: 12 semitones are one octave.
    double pitch_factor;
    // How many of the 50 states must end above and at the 10 Hz floor at least.
    std::size_t min_raised;
    std::size_t min_floored;
};

TEST_F(SltPipeline, SemitoneShiftMovesEveryStaticLogF0DownToTheTenHertzFloor)
{
    constexpr double floor_hz = 10.0;
    // Up one octave, no state may need the floor, so all 50 must end at or above 10 Hz. Down four
    // octaves divides by 16: 200 Hz gives 12.5 Hz and is kept, 100 Hz gives 6.25 Hz and is raised
    // to 10, and at least one state of each kind must occur.
    const std::vector<ShiftCase> cases = {{12.0, 2.0, 50, 0}, {-48.0, 1.0 / 16.0, 1, 1}};
    for (const auto& c : cases) {
        EmotionProfile& shifted = emotions[{EmotionClass::neutral, EmotionClass::neutral}];
        shifted.f0_start = c.semitones;
        shifted.f0_finish = c.semitones;
        // The table has no entry for positive to negative, so the neutral pair serves the request.
        render("emo-start:positive;emo-finish:negative");
        const HTS_SStreamSet& states = rendered().sss;
        std::size_t floored = 0;
        for (std::size_t i = 0; i < states.total_state; ++i) {
            const double moved_hz = std::exp(models.log_f0_means[i]) * c.pitch_factor;
            floored += moved_hz < floor_hz ? 1 : 0;
            const double expected_hz = std::max(moved_hz, floor_hz);
            EXPECT_NEAR(std::exp(states.sstream[log_f0].mean[i][0]), expected_hz, expected_hz * 1e-12)
                << c.semitones << " semitones, state " << i;
        }
        EXPECT_GE(states.total_state - floored, c.min_raised) << c.semitones;
        EXPECT_GE(floored, c.min_floored) << c.semitones;
    }
}

// Two places hold variance pointers: the state streams (sss) and the generated parameter streams
// (pss). Generation must leave log F0 without them in pss, yet sss must have its own again
// afterwards.
TEST_F(SltPipeline, GlobalVarianceIsWithheldFromLogF0Only)
{
    render("");
    generate_parameters_with_library(*utterance);
    const HTS_Engine& e = rendered();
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
    // The question matches a label whose centre phone is l or ow; such a label must end with the
    // flag off.
    const GvSwitch gv_switch = GvSwitch::parse("QS gv-off { \"*-l+*\",\"*-ow+*\" }\n"
                                               "{*}[2]\n{\n   0 gv-off \"gv_2\" \"gv_1\"\n}\n",
                                               "switch");
    render("", &gv_switch);
    const HTS_SStreamSet& states = rendered().sss;
    const auto names = label_names(labels);
    std::size_t off = 0;
    for (std::size_t i = 0; i < states.total_state; ++i) {
        // States lie label by label, nstate of them each: with 5 per label, state 12 belongs to
        // label 2.
        const std::string& name = names[i / states.nstate];
        const bool on = name.find("-l+") == std::string::npos && name.find("-ow+") == std::string::npos;
        off += on ? 0 : 1;
        for (std::size_t s = 0; s < states.nstream; ++s)
            EXPECT_EQ(states.sstream[s].gv_switch[i], on ? TRUE : FALSE) << "state " << i << " stream " << s;
    }
    // Exactly three labels must match; without this count, a pattern that matched nothing would go
    // unnoticed.
    EXPECT_EQ(off, 3 * states.nstate);
}

// The library accepts parameter generation once per refresh. The second call finds the streams of
// the first still there and must throw; the message is searched for a phrase, not compared whole.
TEST_F(SltPipeline, LibraryErrorArrivesAsExceptionAndTheNextUtteranceWorks)
{
    render("");
    generate_parameters_with_library(*utterance);
    try {
        generate_parameters_with_library(*utterance);
        ADD_FAILURE() << "a second parameter generation without refresh must fail";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("HTS_PStreamSet should be clear"), std::string::npos)
            << error.what();
    }
    EXPECT_EQ(render("").size(), models.total_frame * frame_period());
}

TEST_F(SltPipeline, EmptyLabelsGiveNoSamplesAndNoTimings)
{
    EmotionCursors cursors;
    const auto choose = [&](std::size_t states) { return select_emotion_profile(emotions, cursors, "", states); };
    const RenderedUtterance empty = render_label_sequence(engine, "", choose, {});
    EXPECT_TRUE(empty.samples.empty());
    EXPECT_TRUE(empty.label_frames.empty());
    EXPECT_TRUE(cursors.empty());
}

TEST_F(SltPipeline, LabelTimingsAddUpToTheSamplesAndFollowTheContour)
{
    EmotionProfile& slow = emotions[{EmotionClass::neutral, EmotionClass::neutral}];
    slow.speed_start = 2.0;
    slow.speed_finish = 2.0;
    // One false bit per state shuts out the extra frames, which an empty list would bring in for
    // every other state. So each label gets exactly twice its model frames.
    slow.random_bits.assign(models.durations.size(), false);
    const auto choose = [&](std::size_t states) { return select_emotion_profile(emotions, cursors, "", states); };
    const RenderedUtterance utterance = render_label_sequence(engine, labels, choose, {});
    ASSERT_EQ(utterance.label_frames.size(), 10U);
    EXPECT_EQ(utterance.frame_period, frame_period());
    const std::size_t states_per_label = models.durations.size() / 10;
    for (std::size_t label = 0; label < 10; ++label) {
        std::size_t model_frames = 0;
        for (std::size_t k = 0; k < states_per_label; ++k)
            model_frames += models.durations[label * states_per_label + k];
        EXPECT_EQ(utterance.label_frames[label], 2 * model_frames) << label;
    }
    const std::size_t frames =
        std::accumulate(utterance.label_frames.begin(), utterance.label_frames.end(), std::size_t{0});
    EXPECT_EQ(utterance.samples.size(), frames * utterance.frame_period);
}

TEST_F(SltPipeline, OneVoiceRendersOnSeveralThreadsAtOnce)
{
    const auto alone = render("");
    std::vector<std::vector<std::int16_t>> results(4);
    {
        // The inner block ends with the jthreads' destructors, which join, so the results are
        // complete before they are compared.
        std::vector<std::jthread> threads;
        for (auto& result : results)
            threads.emplace_back([&] {
                // Cursors are changed by rendering, so each thread has its own, while engine,
                // labels and emotion table are shared.
                EmotionCursors own;
                const auto choose = [&](std::size_t states) {
                    return select_emotion_profile(emotions, own, "", states);
                };
                result = render_label_sequence(engine, labels, choose, {}).samples;
            });
    }
    for (const auto& result : results)
        EXPECT_EQ(result, alone);
}

// A blank line is not the same as empty text: "" gives an empty result, while " \n" ends in an
// exception that names the library call.
TEST_F(SltPipeline, LabelsWithoutAnyLabelFailWithOneMessage)
{
    try {
        render(" \n", "");
        ADD_FAILURE() << "a sequence without labels must fail";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "HTS_Engine_generate_state_sequence_from_strings failed");
    }
    EXPECT_EQ(render("").size(), models.total_frame * frame_period());
}

} // namespace
} // namespace tts
