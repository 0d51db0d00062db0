/*
 * Renders one fixed set of labels with the slt voice and judges the result mostly by its length,
 * which is frames times the frame period. The expected frame count comes from calling hts_engine
 * directly in model_frames, so the synthesizer is compared with the library and not with a stored
 * recording. Voice entries are written as INFO text, parsed by voice_node and turned into a
 * Synthesizer by load, or into an error message by failure_of.
 */
#include "speech/synthesizer.h"
#include "support/test_data.h"

#include "speech/speech_services.h"
#include "support/temp_dir.h"

#include <boost/property_tree/info_parser.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <iterator>
#include <sstream>

namespace tts {
namespace {

const std::filesystem::path slt_directory = test::slt_voice_directory;
const std::string slt_voice = test::slt_voice_file.string();
// The slt voice's own header values.
constexpr int slt_sampling_rate = 32000;
// Samples per frame, the factor between frames and samples: the fixture's 210 frames give 33600
// samples, 1.05 seconds at 32000 Hz.
constexpr std::size_t slt_frame_period = 160;

// The text is the inside of a voice entry, without a node around it, so its keys are direct
// children of the returned tree.
ConfigTree voice_node(const std::string& text)
{
    std::istringstream input(text);
    ConfigTree tree;
    boost::property_tree::read_info(input, tree);
    return tree;
}

// `more` follows the slt data entry, so a further data entry in it becomes the second model, the
// one data_interp calls 1.
std::string slt_entry(const std::string& more = "")
{
    return "data { path \"" + slt_voice + "\" }\n" + more;
}

std::string fixture_labels()
{
    std::ifstream input(test::fixture_file("hello_world_slt.lab"), std::ios::binary);
    return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
}

// The fixture's frame count as hts_engine gives it for `voices` interpolated with the
// duration weights `weights` (its own default weights when empty).
std::size_t model_frames(std::vector<std::string> voices = {slt_voice}, const std::vector<double>& weights = {})
{
    HtsEngine engine;
    std::vector<char*> paths;
    // The library takes writable char pointers, which is why `voices` is passed by value; the
    // pointers stay valid while its strings are left alone.
    for (std::string& voice : voices)
        paths.push_back(voice.data());
    EXPECT_TRUE(HTS_Engine_load(&engine.get(), paths.data(), paths.size()));
    for (std::size_t i = 0; i < weights.size(); ++i)
        HTS_Engine_set_duration_interpolation_weight(&engine.get(), i, weights[i]);
    std::string labels = fixture_labels();
    std::vector<char*> lines;
    // Cuts the label text in place: each newline becomes a terminator and the line's start is kept
    // as a pointer into `labels`, which must therefore outlive the call below. Text after the last
    // newline would be dropped.
    for (std::size_t begin = 0, end; (end = labels.find('\n', begin)) != std::string::npos; begin = end + 1) {
        labels[end] = '\0';
        lines.push_back(labels.data() + begin);
    }
    EXPECT_TRUE(HTS_Engine_generate_state_sequence_from_strings(&engine.get(), lines.data(), lines.size()));
    return engine.get().sss.total_frame;
}

// A copy of the slt voice in `folder` whose states last about twice as long: every value
// of its duration model (the pdf count aside) doubled.
std::string write_slow_slt(const std::filesystem::path& folder)
{
    std::string bytes = test::read_file(slt_voice);
    // The ranges in the header count from the byte after the [DATA] line; 7 is the length of that
    // marker with its newline.
    const std::size_t data = bytes.find("[DATA]\n") + 7;
    const std::size_t position = bytes.find("DURATION_PDF:") + 13;
    const std::size_t first = std::stoul(bytes.substr(position));
    // The range is written first-last with both ends included, hence the + 1 in the loop bound:
    // 0-11 would be 12 bytes, a count and two floats.
    const std::size_t last = std::stoul(bytes.substr(bytes.find('-', position) + 1));
    for (std::size_t offset = data + first + sizeof(std::int32_t); offset + sizeof(float) <= data + last + 1;
         offset += sizeof(float)) {
        // Copied with memcpy, since a position in the file's bytes need not be aligned for a
        // float. The file keeps its size, so the header's ranges stay right.
        float value = 0;
        std::memcpy(&value, bytes.data() + offset, sizeof value);
        value *= 2;
        std::memcpy(bytes.data() + offset, &value, sizeof value);
    }
    const std::filesystem::path slow = folder / "slow_slt.htsvoice";
    test::write_file(slow, bytes);
    return slow.string();
}

Synthesizer load(const std::string& entry, const std::filesystem::path& config_dir = slt_directory)
{
    return Synthesizer(std::make_shared<const Voice>(config_dir, voice_node(entry)));
}

// Keeps only the message of the exception, so a test that cares about its type needs an
// EXPECT_THROW of its own.
std::string failure_of(const std::string& entry)
{
    try {
        load(entry);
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
    // Numbers out of range are limited, 96000 to 48000 and a period of 0 to 1, whereas text that
    // is not a whole number, such as 16k or 80.5, leaves the voice file's value in force.
    const std::vector<Case> cases = {
        {"", slt_sampling_rate, slt_frame_period},
        {"parameters { sampling_rate 16000\n fperiod 80 }", 16000, 80},
        {"parameters { sampling_rate 96000\n fperiod 0 }", 48000, 1},
        {"parameters { sampling_rate 16k\n fperiod 80.5 }", slt_sampling_rate, slt_frame_period},
        {"parameters { audio_buff_size 4800 }", slt_sampling_rate, slt_frame_period},
    };
    for (const auto& c : cases) {
        Synthesizer synthesizer = load(slt_entry(c.parameters));
        EXPECT_EQ(synthesizer.sampling_rate(), c.sampling_rate) << c.parameters;
        EXPECT_EQ(synthesizer.synthesize_labels(fixture_labels(), "").samples.size(), frames * c.frame_period)
            << c.parameters;
    }
}

TEST(Synthesizer, EmotionEntriesOfTheVoiceShapeItsUtterances)
{
    const std::size_t frames = model_frames();
    // The entry says Happiness and the request happiness, so the doubled length below also shows
    // that case does not matter.
    Synthesizer synthesizer = load(slt_entry(R"(
        emotion { emo_start Happiness
                  emo_finish neutral
                  f0_start 0
                  f0_finish 0
                  speed_start 2
                  speed_finish 2 })"));
    const std::string labels = fixture_labels();
    // 50 states, each doubled, and the alternating extra frame on every second one.
    EXPECT_EQ(synthesizer.synthesize_labels(labels, "emo-start:happiness").samples.size(),
              (2 * frames + 25) * slt_frame_period);
    EXPECT_EQ(synthesizer.synthesize_labels(labels, "").samples.size(), frames * slt_frame_period);
    EXPECT_TRUE(synthesizer.synthesize_labels("", "emo-start:happiness").samples.empty());
}

// A load starts from no emotion setting at all: whether the load before it succeeded or
// failed, the next voice holds only its own entries.
TEST(Synthesizer, EachLoadHoldsOnlyItsOwnEmotionEntries)
{
    const std::size_t frames = model_frames();
    const std::string slow_happiness = "emotion { emo_start happiness\n emo_finish neutral\n"
                                       "          speed_start 2\n speed_finish 2 }\n";
    struct Case {
        std::string name;
        std::string first_entry;
        // Empty: the first load succeeds.
        std::string first_failure;
    };
    const std::vector<Case> cases = {
        {"after a voice with the entry", slt_entry(slow_happiness), ""},
        {"after a load failing on its second entry", slt_entry(slow_happiness + "emotion { emo_start neutral }"),
         "No such node (emo_finish)"},
    };
    const std::string labels = fixture_labels();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure_of(c.first_entry), c.first_failure.empty() ? "no failure" : c.first_failure);
        // The fixture's 210 frames doubled, and one more in every second of its 50 states.
        if (c.first_failure.empty()) {
            EXPECT_EQ(load(c.first_entry).synthesize_labels(labels, "emo-start:happiness").samples.size(),
                      445 * slt_frame_period);
        }
        // This voice has no emotion entry, so the request for happiness changes nothing: 210
        // frames, not 445.
        EXPECT_EQ(load(slt_entry()).synthesize_labels(labels, "emo-start:happiness").samples.size(),
                  frames * slt_frame_period);
    }
}

TEST(Synthesizer, DataPathsResolveAgainstTheConfigurationDirectory)
{
    // The INFO parser turns each double backslash into one, and the voice takes that as a folder
    // separator: the last path of this test finds its file in hts under slt_directory.
    EXPECT_EQ(failure_of(R"(data { path "hts\\missing.htsvoice" })"), "Can't find directory with language data");
    EXPECT_THROW(load(R"(data { path "hts\\missing.htsvoice" })"), std::invalid_argument);
    EXPECT_THROW(load("data { }"), boost::property_tree::ptree_bad_path);
    Synthesizer synthesizer = load(R"(data { path "hts\\cmu_us_slt_arctic_hts.htsvoice" })");
    EXPECT_EQ(synthesizer.sampling_rate(), slt_sampling_rate);
    EXPECT_FALSE(synthesizer.synthesize_labels(fixture_labels(), "").samples.empty());
}

TEST(Synthesizer, FailedLoadsThrowAndTheNextLoadStartsAfresh)
{
    const std::size_t frames = model_frames();
    // The last entry names the slt model twice with weights 1.0 and -1.0; their sum of 0 cannot
    // serve as a divisor.
    const std::vector<std::pair<std::string, std::string>> failures = {
        {slt_entry("transcription_mode Festival"), "Incorrect transcription mode"},
        {slt_entry("festival { encoding latin1 }"), "Incorrect Festival encoding"},
        {slt_entry(R"(parameters { gw_switch_path "missing\\switch.inf" })"), "HTS_fopen: Cannot open missing/switch.inf.\n"},
        {slt_entry(slt_entry("data_interp { 0 1.0\n 1 -1.0 }")), "The interpolation weights of the voice sum to 0"},
    };
    for (const auto& [entry, message] : failures) {
        EXPECT_EQ(failure_of(entry), message);
        EXPECT_EQ(load(slt_entry()).synthesize_labels(fixture_labels(), "").samples.size(), frames * slt_frame_period)
            << message;
    }
}

TEST(Synthesizer, SeveralDataEntriesAreInterpolated)
{
    const test::TempDir folder;
    const std::string slow = write_slow_slt(folder.path());
    const std::string slow_entry = "data { path \"" + slow + "\" }\n";
    struct Case {
        std::string weights;
        std::vector<double> library_weights;
    };
    // Without weights the first entry alone speaks; the library divides by their sum.
    const std::vector<Case> cases = {
        {"", {1.0, 0.0}},
        {"data_interp { 0 1.0\n 1 1.0 }", {0.5, 0.5}},
        {"data_interp { 0 1.0\n 1 3.0 }", {0.25, 0.75}},
        {"data_interp { 0 0.0\n 1 3.0 }", {0.0, 1.0}},
    };
    std::set<std::size_t> lengths;
    for (const Case& c : cases) {
        const std::size_t frames = model_frames({slt_voice, slow}, c.library_weights);
        lengths.insert(frames);
        EXPECT_EQ(load(slt_entry(slow_entry + c.weights)).synthesize_labels(fixture_labels(), "").samples.size(),
                  frames * slt_frame_period)
            << c.weights;
    }
    EXPECT_EQ(lengths.size(), cases.size()) << "the weights must give different durations";
    // Asks for more than 1.5 times, over 315 frames where exact doubling would give 420, since
    // durations are rounded to whole frames.
    EXPECT_GT(model_frames({slow}), model_frames() * 3 / 2);
}

TEST(Synthesizer, EachListenerHasItsOwnRandomBitCursor)
{
    const std::size_t frames = model_frames();
    const test::TempDir folder;
    const auto previous = std::filesystem::current_path();
    // The random file is looked up in the working directory while the Voice is built, so the
    // directory is changed around that step alone and restored before the synthesizers exist.
    std::filesystem::current_path(folder.path());
    // 56 set bits, then 56 clear ones: the fixture's 50 states take their bits from the
    // listener's cursor, so a first utterance gets 50 extra frames and a second none.
    test::write_file("random.neutral-neutral.data", std::string(7, '\xff') + std::string(7, '\0'));
    const auto voice = std::make_shared<const Voice>(slt_directory, voice_node(slt_entry(
        "emotion { emo_start neutral\n emo_finish neutral\n speed_start 1\n speed_finish 1 }")));
    std::filesystem::current_path(previous);

    Synthesizer first(voice);
    Synthesizer second(voice);
    const std::string labels = fixture_labels();
    EXPECT_EQ(first.synthesize_labels(labels, "").samples.size(), (frames + 50) * slt_frame_period);
    // The first utterance used 50 of the 56 set bits, so this one takes the last 6 and then 44
    // clear ones.
    EXPECT_EQ(first.synthesize_labels(labels, "").samples.size(), (frames + 6) * slt_frame_period);
    // The Voice is shared but the cursor is not: a common one would now stand at bit 100, among
    // the clear bits.
    EXPECT_EQ(second.synthesize_labels(labels, "").samples.size(), (frames + 50) * slt_frame_period);
}

TEST(Synthesizer, EntryWithoutModelLoadsButCannotSynthesize)
{
    // Leaving data out altogether is allowed, unlike the empty data node that throws in an earlier
    // test; the rate then comes from the parameters alone.
    Synthesizer synthesizer = load("name empty\n parameters { sampling_rate 22050 }");
    EXPECT_EQ(synthesizer.sampling_rate(), 22050);
    try {
        synthesizer.synthesize_labels(fixture_labels(), "");
        ADD_FAILURE() << "synthesis without a model must fail";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "No voice model loaded");
    }
    SpeechServices services(FestivalPoolSettings{}, "");
    EXPECT_THROW(synthesizer.synthesize(services.transcriber, "Hello.", ""), std::runtime_error);
}

} // namespace
} // namespace tts
