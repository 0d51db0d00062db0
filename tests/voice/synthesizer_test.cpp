/*
 * Loads the installed slt voice through Synthesizer and judges the audio by its number of samples,
 * which is the frame count times the frame period. model_frames() takes the frame count from
 * hts_engine directly, giving the tests a reference that does not pass through Synthesizer. Voice
 * entries are built as info text by slt_entry(), parsed by voice_node() and handed to
 * load_voice(), which has to come before synthesis. The last test leaves the engine out and checks
 * only how parameters are read and clamped.
 */
#include "voice/synthesizer.h"

#include "voice/voice_loader.h"

#include <boost/property_tree/info_parser.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace tts {
namespace {

// Tests that load the model need the voice installed at this place; nothing here skips them if it
// is absent.
const std::filesystem::path slt_directory = "/usr/share/festival/voices/us/cmu_us_slt_arctic_hts";
const std::string slt_voice = (slt_directory / "hts/cmu_us_slt_arctic_hts.htsvoice").string();
// The slt voice's own header values.
constexpr int slt_sampling_rate = 32000;
constexpr std::size_t slt_frame_period = 160;

ConfigTree voice_node(const std::string& text)
{
    std::istringstream input(text);
    ConfigTree tree;
    boost::property_tree::read_info(input, tree);
    return tree;
}

// The extra text follows the data node, so nested calls stack up entries: slt_entry(slt_entry(x))
// is two data nodes and then x.
std::string slt_entry(const std::string& more = "")
{
    return "data { path \"" + slt_voice + "\" }\n" + more;
}

std::string fixture_labels()
{
    std::ifstream input(TTS_TEST_FIXTURES "/hello_world_slt.lab", std::ios::binary);
    // If the file cannot be opened this gives an empty string, not an error.
    return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
}

// The fixture's frame count as the slt models give it.
std::size_t model_frames()
{
    HtsEngine engine;
    // The engine takes pointers to writable characters, so it is given a local copy rather than
    // the constant.
    std::string path = slt_voice;
    char* voices[] = {path.data()};
    EXPECT_TRUE(HTS_Engine_load(&engine.get(), voices, 1));
    std::string labels = fixture_labels();
    std::vector<char*> lines;
    // Cuts the text into C strings in place by putting a NUL over each newline. The pointers lead
    // into labels, which must therefore keep its buffer until the engine call is done. A last line
    // without a newline would be left out.
    for (std::size_t begin = 0, end; (end = labels.find('\n', begin)) != std::string::npos; begin = end + 1) {
        labels[end] = '\0';
        lines.push_back(labels.data() + begin);
    }
    // Working out the state durations is enough to know the total number of frames, so no audio is
    // generated.
    EXPECT_TRUE(HTS_Engine_generate_state_sequence_from_strings(&engine.get(), lines.data(), lines.size()));
    return engine.get().sss.total_frame;
}

// Gives the message of a failed load, or "no failure", so that both outcomes can be checked with
// one comparison.
std::string failure_of(Synthesizer& synthesizer, const std::string& entry)
{
    try {
        synthesizer.load_voice(slt_directory, voice_node(entry));
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no failure";
}

TEST(Synthesizer, VoiceFileValuesServeWhereTheEntryGivesNone)
{
    const std::size_t frames = model_frames();
    struct Case {
        std::string parameters;
        int sampling_rate;
        std::size_t frame_period;
    };
    // Values out of range are clamped: 96000 becomes 48000 and a period of 0 becomes 1. "16k" and
    // "80.5" are not whole numbers, so the voice file's own values stand.
    const std::vector<Case> cases = {
        {"", slt_sampling_rate, slt_frame_period},
        {"parameters { sampling_rate 16000\n fperiod 80 }", 16000, 80},
        {"parameters { sampling_rate 96000\n fperiod 0 }", 48000, 1},
        {"parameters { sampling_rate 16k\n fperiod 80.5 }", slt_sampling_rate, slt_frame_period},
        {"parameters { audio_buff_size 4800 }", slt_sampling_rate, slt_frame_period},
    };
    for (const auto& c : cases) {
        Synthesizer synthesizer;
        synthesizer.load_voice(slt_directory, voice_node(slt_entry(c.parameters)));
        EXPECT_EQ(synthesizer.sampling_rate(), c.sampling_rate) << c.parameters;
        // The sampling rate has no part in the expected size: at 16000 with a period of 80 it is
        // frames * 80.
        EXPECT_EQ(synthesizer.synthesize_labels(fixture_labels(), "").size(), frames * c.frame_period)
            << c.parameters;
    }
}

TEST(Synthesizer, EmotionEntriesOfTheVoiceShapeItsUtterances)
{
    const std::size_t frames = model_frames();
    Synthesizer synthesizer;
    synthesizer.load_voice(slt_directory, voice_node(slt_entry(R"(
        emotion { emo_start Happiness
                  emo_finish neutral
                  f0_start 0
                  f0_finish 0
                  speed_start 2
                  speed_finish 2 })")));
    // The request below names only a start emotion and writes it in lower case, yet the entry from
    // Happiness to neutral is the one that applies.
    const std::string labels = fixture_labels();
    // 50 states, each doubled, and the alternating extra frame on every second one.
    EXPECT_EQ(synthesizer.synthesize_labels(labels, "emo-start:happiness").size(),
              (2 * frames + 25) * slt_frame_period);
    // Asking without an emotion afterwards gives the plain length again, so the shaping does not
    // linger in the synthesizer.
    EXPECT_EQ(synthesizer.synthesize_labels(labels, "").size(), frames * slt_frame_period);
    EXPECT_TRUE(synthesizer.synthesize_labels("", "emo-start:happiness").empty());
}

TEST(Synthesizer, DataPathsResolveAgainstTheConfigurationDirectory)
{
    Synthesizer synthesizer;
    // The info parser turns the doubled backslash into a single one. The successful load further
    // down, with the same kind of path, shows that it then serves as a directory separator.
    EXPECT_EQ(failure_of(synthesizer, R"(data { path "hts\\missing.htsvoice" })"),
              "Can't find directory with language data");
    EXPECT_THROW(synthesizer.load_voice(slt_directory, voice_node(R"(data { path "hts\\missing.htsvoice" })")),
                 std::invalid_argument);
    EXPECT_THROW(synthesizer.load_voice(slt_directory, voice_node("data { }")), boost::property_tree::ptree_bad_path);
    // This uses the synthesizer whose earlier loads all failed, and a path relative to
    // slt_directory.
    synthesizer.load_voice(slt_directory, voice_node(R"(data { path "hts\\cmu_us_slt_arctic_hts.htsvoice" })"));
    EXPECT_EQ(synthesizer.sampling_rate(), slt_sampling_rate);
    EXPECT_FALSE(synthesizer.synthesize_labels(fixture_labels(), "").empty());
}

TEST(Synthesizer, FailedLoadsThrowAndTheNextLoadStartsAfresh)
{
    const std::size_t frames = model_frames();
    Synthesizer synthesizer;
    // The weights 1.0 and -1.0 in the last case sum to 0 and so cannot be scaled to shares of a
    // whole. The message about the switch file comes from hts_engine, with its line end, and shows
    // the path with a forward slash.
    const std::vector<std::pair<std::string, std::string>> failures = {
        {slt_entry("transcription_mode Festival"), "Incorrect transcription mode"},
        {slt_entry("festival { encoding latin1 }"), "Incorrect Festival encoding"},
        {slt_entry(R"(parameters { gw_switch_path "missing\\switch.inf" })"), "HTS_fopen: Cannot open missing/switch.inf.\n"},
        {slt_entry(slt_entry("data_interp { 0 1.0\n 1 -1.0 }")), "The interpolation weights of the voice sum to 0"},
    };
    for (const auto& [entry, message] : failures) {
        EXPECT_EQ(failure_of(synthesizer, entry), message);
        // Each failure is followed by a good load into the same object, so settings or models left
        // over from the failed one would show in the size.
        EXPECT_EQ(failure_of(synthesizer, slt_entry()), "no failure");
        EXPECT_EQ(synthesizer.synthesize_labels(fixture_labels(), "").size(), frames * slt_frame_period) << message;
    }
}

TEST(Synthesizer, SeveralDataEntriesAreInterpolated)
{
    const std::size_t frames = model_frames();
    // Both entries name the same model, so the length must not change as long as the weights act
    // as shares of their sum: 0.0 and 3.0 count as 0 and 1, not as three times the durations.
    for (const std::string weights : {"", "data_interp { 0 1.0\n 1 1.0 }", "data_interp { 0 0.0\n 1 3.0 }"}) {
        Synthesizer synthesizer;
        synthesizer.load_voice(slt_directory, voice_node(slt_entry(slt_entry(weights))));
        EXPECT_EQ(synthesizer.synthesize_labels(fixture_labels(), "").size(), frames * slt_frame_period) << weights;
    }
}

TEST(Synthesizer, EntryWithoutModelLoadsButCannotSynthesize)
{
    Synthesizer synthesizer;
    synthesizer.load_voice(slt_directory, voice_node("name empty\n parameters { sampling_rate 22050 }"));
    // The rate from the entry is in force even though there is no model to take one from.
    EXPECT_EQ(synthesizer.sampling_rate(), 22050);
    try {
        synthesizer.synthesize_labels(fixture_labels(), "");
        ADD_FAILURE() << "synthesis without a model must fail";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "No voice model loaded");
    }
    // Starting from text fails with the same type of exception as starting from labels.
    EXPECT_THROW(synthesizer.synthesize("Hello.", "", ""), std::runtime_error);
}

TEST(Synthesizer, ParametersAreClampedWhenPresentAndEmptyWhenAbsent)
{
    const VoiceParameters absent = read_voice_parameters(voice_node("parameters { use_log_gain yes }"));
    // These fields are optional, and the test asks whether they hold a value, not what it is.
    // "yes" is not taken as a boolean, so use_log_gain stays unset.
    EXPECT_FALSE(absent.sampling_rate || absent.frame_period || absent.alpha || absent.beta || absent.stage ||
                 absent.use_log_gain || absent.uv_threshold || absent.gv_weight_mgc || absent.gv_weight_lf0 ||
                 absent.gv_weight_lpf);
    // The buffer size and the switch path are not tested for presence; their absent state is a
    // plain 0 and an empty string.
    EXPECT_EQ(absent.audio_buffer_size, 0);
    EXPECT_EQ(absent.gv_switch_path, "");

    const VoiceParameters low = read_voice_parameters(voice_node(R"(parameters {
        sampling_rate 0
        fperiod -5
        alpha -0.5
        beta -2
        stage -3
        use_log_gain true
        audio_buff_size -1
        uv_threshold -1
        gv_weight_mgc -1
        gv_weight_lf0 -0.5
        gv_weight_lpf -2
        gw_switch_path "voices\\demo\\switch.inf" })"));
    // Each number in this entry lies below its range and comes back as the lower limit. Comparing
    // an optional with a value also fails if the optional is empty, so presence is checked along
    // the way.
    EXPECT_EQ(low.sampling_rate, 1);
    EXPECT_EQ(low.frame_period, 1);
    EXPECT_EQ(low.alpha, 0.0);
    EXPECT_EQ(low.beta, -0.8);
    EXPECT_EQ(low.stage, 0);
    EXPECT_EQ(low.use_log_gain, true);
    EXPECT_EQ(low.audio_buffer_size, 0);
    EXPECT_EQ(low.uv_threshold, 0.0);
    EXPECT_EQ(low.gv_weight_mgc, 0.0);
    EXPECT_EQ(low.gv_weight_lf0, 0.0);
    EXPECT_EQ(low.gv_weight_lpf, 0.0);
    EXPECT_EQ(low.gv_switch_path, "voices/demo/switch.inf");

    const VoiceParameters high = read_voice_parameters(voice_node(R"(parameters {
        sampling_rate 96000
        fperiod 50000
        alpha 1.5
        beta 2
        stage 7
        audio_buff_size 100000
        uv_threshold 3
        gv_weight_mgc 2.5
        gv_weight_lf0 1.5
        gv_weight_lpf 9 })"));
    EXPECT_EQ(high.sampling_rate, 48000);
    EXPECT_EQ(high.frame_period, 48000);
    EXPECT_EQ(high.alpha, 1.0);
    EXPECT_EQ(high.beta, 0.8);
    // The stage of 7 and the gv_weight_lf0 of 1.5 pass unchanged, while the values around them are
    // cut to their upper limits.
    EXPECT_EQ(high.stage, 7);
    EXPECT_EQ(high.audio_buffer_size, 48000);
    EXPECT_EQ(high.uv_threshold, 1.0);
    EXPECT_EQ(high.gv_weight_mgc, 2.0);
    EXPECT_EQ(high.gv_weight_lf0, 1.5);
    EXPECT_EQ(high.gv_weight_lpf, 2.0);
}

} // namespace
} // namespace tts
