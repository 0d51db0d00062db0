// Our parameter generation against hts_engine's own on the same state sequences: every
// generated value bit for bit, the voiced flags, and the samples made from each.

#include "synthesis/parameter_generation.h"
#include "support/test_data.h"

#include "audio/sample_clipping.h"
#include "synthesis/hts_engine.h"
#include "synthesis/pipeline.h"
#include "synthesis/utterance_engine.h"
#include "synthesis/vocoder/vocoder.h"
#include "voice/memory_file.h"
#include "voice/voice_image.h"

#include "support/temp_dir.h"
#include "voice/legacy_voice_writer.h"
#include "voice/tiny_voice.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tts {
namespace {

const std::filesystem::path slt_voice = test::slt_voice_file;
const std::filesystem::path ona_voice = "/usr/share/festival/voices/catalan/upc_ca_ona_hts/hts/upc_ca_ona.htsvoice";
const std::filesystem::path rhvoice_folder = std::filesystem::path(TTS_SHARED_DIR) / "rhvoice/voices/slt-eng/16000";
const std::filesystem::path slt_labels = test::fixture_file("hello_world_slt.lab");
const std::filesystem::path rhvoice_labels = test::fixture_file("hello_world_rhvoice.lab");
// Index of the log F0 stream; the spectrum is stream 0.
constexpr std::size_t log_f0 = 1;

std::string joined(const std::vector<std::string>& lines, int times)
{
    std::string text;
    for (int t = 0; t < times; ++t)
        for (const std::string& line : lines)
            text += line + "\n";
    return text;
}

// A voice is given as a function because some have to be written into the scratch folder before
// they can be read. The image is made only when a test reaches the case.
struct VoiceCase {
    const char* name;
    std::function<VoiceImage(const std::filesystem::path& scratch)> image;
    std::string labels;
};

std::vector<VoiceCase> voices()
{
    // These English labels serve the Catalan voice as well: the comparison needs the same state
    // sequence on both sides, not sensible speech.
    const std::string hello = joined(test::read_lines(slt_labels), 2);
    const std::string short_labels = joined({"x-b+y", "x-a+y", "x-b+y", "x-b+y", "x-a+y"}, 2);
    return {
        {"slt", [](const auto&) { return read_voice_image(slt_voice, true); }, hello},
        {"ona", [](const auto&) { return read_voice_image(ona_voice, true); }, hello},
        {"ona as 1.02",
         [](const std::filesystem::path& scratch) {
             test::write_legacy_voice(test::read_file(ona_voice), scratch / "ona", test::LegacyFormat::v1_02);
             return read_voice_image(scratch / "ona", true);
         },
         hello},
        {"tiny 1.03",
         [](const std::filesystem::path& scratch) {
             std::filesystem::create_directories(scratch / "tiny");
             test::write_tiny_voice(scratch / "tiny", test::LegacyFormat::v1_03);
             return read_voice_image(scratch / "tiny", true);
         },
         short_labels},
        {"lsp 1.03",
         [](const std::filesystem::path& scratch) {
             std::filesystem::create_directories(scratch / "lsp");
             test::write_lsp_voice(scratch / "lsp", 3.0f);
             return read_voice_image(scratch / "lsp", false);
         },
         short_labels},
        {"rhvoice slt-eng", [](const auto&) { return read_voice_image(rhvoice_folder, false); },
         joined(test::read_lines(rhvoice_labels), 2)},
    };
}

struct Setting {
    const char* name;
    // Global variance on log F0 too (the library's generation called directly), rather
    // than the pipeline's generation, which leaves it out.
    bool log_f0_gv;
    // Every third label's states with the global-variance switch off.
    bool some_gv_off;
    // Left empty, the threshold and the weight below stay as the loaded engine has them.
    std::optional<double> msd_threshold;
    std::optional<double> spectrum_gv_weight;
    EmotionProfile profile;
    // No global variance on any stream.
    bool no_gv = false;
};

std::vector<Setting> settings()
{
    EmotionProfile contour;
    contour.f0_start = 5.0;
    contour.f0_finish = -7.0;
    contour.speed_start = 1.4;
    contour.speed_finish = 0.6;
    // Every third bit is true, starting with the second: false, true, false, false, true and so
    // on.
    for (int bit = 0; bit < 1000; ++bit)
        contour.random_bits.push_back(bit % 3 == 1);
    // The values follow the field order: log F0 variance, some states off, threshold, weight,
    // profile, no variance. The "no gv" rows set the first flag to take the direct call, and the
    // last one then hides the statistics from it.
    return {
        {"no gv", true, false, {}, {}, {}, true},
        {"no gv, msd threshold 0.8, contour", true, false, 0.8, {}, contour, true},
        {"pipeline", false, false, {}, {}, {}},
        {"gv on every stream", true, false, {}, {}, {}},
        {"gv off on some states", true, true, {}, {}, {}},
        {"pipeline, gv off on some states", false, true, {}, {}, {}},
        {"msd threshold 0.9", true, false, 0.9, {}, {}},
        {"msd threshold 0.2, gv weight 0.6", false, true, 0.2, 0.6, {}},
        {"gv weight 0", true, false, {}, 0.0, {}},
        {"contour and durations", false, false, {}, {}, contour},
        {"contour, gv everywhere, msd 0.7", true, true, 0.7, 1.3, contour},
    };
}

// Every parameter of a stream set with its place, for a comparison after the set is gone.
struct Snapshot {
    std::vector<std::size_t> lengths;
    // One flag per frame, or empty for a stream that has no voiced flags.
    std::vector<std::vector<HTS_Boolean>> voiced;
    // Rows laid end to end: element e of row r is at r * length + e.
    std::vector<std::vector<double>> values;
};

// Copies everything, because the generated set may be gone or overwritten by the time it is
// compared.
Snapshot snapshot(const HTS_PStreamSet& streams)
{
    Snapshot result;
    for (std::size_t s = 0; s < streams.nstream; ++s) {
        const HTS_PStream& stream = streams.pstream[s];
        result.lengths.push_back(stream.vector_length);
        result.voiced.emplace_back();
        if (stream.msd_flag != nullptr)
            result.voiced.back().assign(stream.msd_flag, stream.msd_flag + streams.total_frame);
        result.values.emplace_back();
        // A stream with voiced flags has rows for its voiced frames alone, so length can be below
        // total_frame. Rows are reached through pointers that may share one array, hence the copy
        // row by row.
        for (std::size_t row = 0; row < stream.length; ++row)
            result.values.back().insert(result.values.back().end(), stream.par[row],
                                        stream.par[row] + stream.vector_length);
    }
    return result;
}

bool same_double(double a, double b)
{
    // Comparing bits tells 0.0 from -0.0, which == would not. Two NaNs count as equal whatever
    // their bits.
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) || (std::isnan(a) && std::isnan(b));
}

// Empty when equal, else where they first differ. Counts the compared values.
std::string difference(const Snapshot& ours, const Snapshot& theirs, std::size_t& compared)
{
    std::ostringstream out;
    // This also catches a different number of streams, so the loop below can index both sides with
    // the same s.
    if (ours.lengths != theirs.lengths)
        return "stream shapes differ";
    for (std::size_t s = 0; s < ours.lengths.size(); ++s) {
        // Flags come before row counts, since a frame voiced on one side only also changes the
        // number of rows, and the flags name the cause.
        if (ours.voiced[s] != theirs.voiced[s])
            return "voiced flags of stream " + std::to_string(s) + " differ";
        if (ours.values[s].size() != theirs.values[s].size())
            return "row count of stream " + std::to_string(s) + " differs";
        for (std::size_t k = 0; k < ours.values[s].size(); ++k, ++compared)
            if (!same_double(ours.values[s][k], theirs.values[s][k])) {
                // Seventeen significant digits tell any two different doubles apart. With rows of
                // 3, k = 7 is reported as row 2, element 1.
                out.precision(17);
                out << "stream " << s << " row " << k / ours.lengths[s] << " element " << k % ours.lengths[s]
                    << ": " << ours.values[s][k] << " against " << theirs.values[s][k];
                return out.str();
            }
    }
    return {};
}

std::size_t voiced_count(const Snapshot& streams)
{
    std::size_t count = 0;
    for (const HTS_Boolean flag : streams.voiced[log_f0])
        count += flag == TRUE ? 1 : 0;
    return count;
}

// Hides a stream's global-variance statistics from both generations while it lives.
class GvWithheld {
public:
    // Both generations leave out the global variance of a stream whose statistics are null. The
    // pointers are kept here and put back by the destructor, so the stream has to outlive this
    // object.
    explicit GvWithheld(HTS_SStream& stream) : stream_(&stream), mean_(stream.gv_mean), variance_(stream.gv_vari)
    {
        stream.gv_mean = nullptr;
        stream.gv_vari = nullptr;
    }
    // Lets a vector hold these objects. The source gives up its stream, so the pointers are
    // restored once, by the object moved to.
    GvWithheld(GvWithheld&& other) noexcept
        : stream_(std::exchange(other.stream_, nullptr)), mean_(other.mean_), variance_(other.variance_)
    {
    }
    GvWithheld(const GvWithheld&) = delete;
    GvWithheld& operator=(const GvWithheld&) = delete;
    GvWithheld& operator=(GvWithheld&&) = delete;
    ~GvWithheld()
    {
        if (stream_ != nullptr) {
            stream_->gv_mean = mean_;
            stream_->gv_vari = variance_;
        }
    }

private:
    HTS_SStream* stream_;
    double* mean_;
    double* variance_;
};

// Loads a voice image into an engine through a file path, as the library takes names rather than
// bytes. Members are destroyed in reverse order, so the engine goes before the file it was loaded
// from; keep file_ declared first.
class LoadedVoice {
public:
    explicit LoadedVoice(const VoiceImage& image) : file_(image.bytes)
    {
        // The library takes char* names, so the path is copied into a string that can be written
        // to.
        std::string name = file_.path();
        char* names[] = {name.data()};
        if (!HTS_Engine_load(&engine_.get(), names, 1))
            throw std::runtime_error("HTS_Engine_load failed");
    }
    HtsEngine& engine() { return engine_; }

private:
    MemoryFile file_;
    HtsEngine engine_;
};

// Brings the vocoder's double samples to the 16-bit form that generate_waveform returns, so that
// the two can be compared.
std::vector<std::int16_t> clipped(const std::vector<double>& samples)
{
    std::vector<std::int16_t> result;
    for (const double sample : samples)
        result.push_back(clip_to_sample(sample));
    return result;
}

TEST(ParameterGeneration, EqualsTheLibraryOnEveryVoiceAndSetting)
{
    const test::TempDir scratch;
    for (const VoiceCase& voice : voices()) {
        const VoiceImage image = voice.image(scratch.path());
        for (const Setting& setting : settings()) {
            const std::string what = std::string(voice.name) + ", " + setting.name;
            // Loaded anew for each setting, so a threshold or weight set for one row cannot carry
            // over to the next.
            LoadedVoice loaded(image);
            HTS_Engine& shared = loaded.engine().get();
            if (setting.msd_threshold)
                HTS_Engine_set_msd_threshold(&shared, log_f0, *setting.msd_threshold);
            if (setting.spectrum_gv_weight)
                HTS_Engine_set_gv_weight(&shared, 0, *setting.spectrum_gv_weight);
            UtteranceEngine utterance(loaded.engine());
            int label = 0;
            // Counts labels from 0 and turns the switch off for labels 2, 5, 8 and so on. The
            // counter is held by reference, so copies of the function continue one count.
            const GvDecision every_third_off = [&label](std::string_view) { return label++ % 3 != 2; };
            ASSERT_TRUE(prepare_states(utterance, voice.labels,
                                       [&](std::size_t) { return setting.profile; },
                                       setting.some_gv_off ? every_third_off : GvDecision{}))
                << what;
            HTS_Engine& engine = utterance.get();
            // Declared after utterance, so the statistics are back in place before it is
            // destroyed, and alive until the end of the round, so that both generations run
            // without them.
            std::vector<GvWithheld> withheld;
            withheld.reserve(engine.sss.nstream);
            for (std::size_t s = 0; s < engine.sss.nstream && setting.no_gv; ++s)
                withheld.emplace_back(engine.sss.sstream[s]);

            Snapshot ours;
            std::vector<std::int16_t> our_samples;
            // Either way, our parameters are copied and our samples made before the library
            // generates on the same utterance. Swapping the steps would let the library's result
            // stand in for ours and the comparison prove nothing.
            if (setting.log_f0_gv) {
                const GeneratedParameters generated = generate_parameter_streams(engine.sss, engine.condition);
                ours = snapshot(generated.streams());
                our_samples = clipped(vocoder::synthesize(generated.streams(), vocoder::settings_of(engine.condition)));
                ASSERT_TRUE(HTS_Engine_generate_parameter_sequence(&engine)) << what;
            } else {
                generate_parameters(utterance);
                ours = snapshot(utterance.parameter_streams());
                our_samples = generate_waveform(utterance);
                generate_parameters_with_library(utterance);
            }
            const Snapshot theirs = snapshot(engine.pss);
            // Now made from the library's parameters, whichever branch ran.
            const std::vector<std::int16_t> their_samples = generate_waveform(utterance);

            std::size_t compared = 0;
            EXPECT_EQ(difference(ours, theirs, compared), "") << what;
            // Two empty snapshots would compare as equal; this makes sure that values were looked
            // at.
            EXPECT_GT(compared, 0U) << what;
            // A changed threshold may leave a voice without voiced frames, so voicing is demanded
            // at the default alone.
            if (!setting.msd_threshold) {
                EXPECT_GT(voiced_count(theirs), 0U) << what;
            }
            EXPECT_EQ(our_samples, their_samples) << what;
            EXPECT_FALSE(their_samples.empty()) << what;
        }
    }
}

// Holding equal per-state arrays once changes nothing that is read: every state's means
// and variances, the generated parameters and the samples equal those of the same state
// sequence left as the library made it, on every voice and with the pipeline's settings
// (contours make equal leaves differ in log F0). The repeated labels give every voice
// states to share.
TEST(ParameterGeneration, SharedStateArraysReadAsTheLibrarysOwn)
{
    const test::TempDir scratch;
    for (const VoiceCase& voice : voices()) {
        const VoiceImage image = voice.image(scratch.path());
        for (const Setting& setting : settings()) {
            // These rows call the generation directly with global variance on log F0, which the
            // pipeline's generation used below leaves out.
            if (setting.log_f0_gv)
                continue;
            const std::string what = std::string(voice.name) + ", " + setting.name;
            LoadedVoice loaded(image);
            if (setting.msd_threshold)
                HTS_Engine_set_msd_threshold(&loaded.engine().get(), log_f0, *setting.msd_threshold);
            if (setting.spectrum_gv_weight)
                HTS_Engine_set_gv_weight(&loaded.engine().get(), 0, *setting.spectrum_gv_weight);
            UtteranceEngine plain(loaded.engine());
            UtteranceEngine shared(loaded.engine());
            for (UtteranceEngine* utterance : {&plain, &shared}) {
                // The count restarts for each utterance, so the switch is off on the same labels
                // in both.
                int label = 0;
                const GvDecision every_third_off = [&label](std::string_view) { return label++ % 3 != 2; };
                ASSERT_TRUE(prepare_states(*utterance, voice.labels,
                                           [&](std::size_t) { return setting.profile; },
                                           setting.some_gv_off ? every_third_off : GvDecision{}))
                    << what;
            }
            const std::size_t freed = shared.share_equal_states();
            const HTS_SStreamSet& ours = shared.get().sss;
            const HTS_SStreamSet& theirs = plain.get().sss;
            std::size_t arrays = 0;
            for (std::size_t s = 0; s < ours.nstream; ++s) {
                // A state's array holds the vector once for each window, for example 3 * 4 = 12
                // values for a vector of 4 and three windows.
                const std::size_t length = ours.sstream[s].vector_length * ours.sstream[s].win_size;
                // Each state of a stream counts twice, for its means and its variances. The total
                // is the upper bound for the arrays freed.
                for (std::size_t state = 0; state < ours.total_state; ++state, arrays += 2)
                    for (std::size_t k = 0; k < length; ++k) {
                        const bool equal = same_double(ours.sstream[s].mean[state][k], theirs.sstream[s].mean[state][k]) &&
                                           same_double(ours.sstream[s].vari[state][k], theirs.sstream[s].vari[state][k]);
                        ASSERT_TRUE(equal) << what << ": stream " << s << " state " << state;
                    }
            }
            EXPECT_GT(freed, 0U) << what;
            // Sharing keeps at least one copy of each distinct array, so not all of them can have
            // been freed.
            EXPECT_LT(freed, arrays) << what;

            generate_parameters(shared);
            const Snapshot our_parameters = snapshot(shared.parameter_streams());
            // The states go before the samples are made, which shows that the waveform needs the
            // generated parameters and not the states.
            shared.release_states();
            const std::vector<std::int16_t> our_samples = generate_waveform(shared);
            // The library runs on the untouched utterance, so its result owes nothing to the
            // sharing.
            generate_parameters_with_library(plain);
            std::size_t compared = 0;
            EXPECT_EQ(difference(our_parameters, snapshot(plain.get().pss), compared), "") << what;
            EXPECT_EQ(our_samples, generate_waveform(plain)) << what;
            EXPECT_FALSE(our_samples.empty()) << what;
        }
    }
}

// The settings do what their names say: some frames become unvoiced with a higher
// threshold, and the global variance changes the spectrum, so the table above compares
// different generations.
TEST(ParameterGeneration, SettingsOfTheTableChangeTheParameters)
{
    LoadedVoice loaded(read_voice_image(slt_voice, true));
    const std::string labels = joined(test::read_lines(slt_labels), 1);
    // Threshold and weight stay set on the shared engine between calls, so each call sets both.
    // The result is a snapshot because the utterance ends with the call.
    auto generate = [&](double threshold, double weight, bool gv_on) {
        HTS_Engine_set_msd_threshold(&loaded.engine().get(), log_f0, threshold);
        HTS_Engine_set_gv_weight(&loaded.engine().get(), 0, weight);
        UtteranceEngine utterance(loaded.engine());
        prepare_states(utterance, labels, [](std::size_t) { return EmotionProfile{}; },
                       [gv_on](std::string_view) { return gv_on; });
        generate_parameters(utterance);
        return snapshot(utterance.parameter_streams());
    };
    // The base for the three checks below, each of which changes one argument, so a difference has
    // a single cause.
    const Snapshot plain = generate(0.5, 1.0, true);
    // A frame is voiced when its state's voicing weight exceeds the threshold, so raising that
    // from 0.5 to 0.9 should lose some.
    EXPECT_LT(voiced_count(generate(0.9, 1.0, true)), voiced_count(plain));
    EXPECT_NE(generate(0.5, 0.6, true).values[0], plain.values[0]);
    EXPECT_NE(generate(0.5, 1.0, false).values[0], plain.values[0]);
}

// An unvoiced utterance has no log F0 rows; a stream of one window without global
// variance (the low-pass filter's) is kept once per state yet reads as one row per frame.
TEST(ParameterGeneration, EdgeShapesMatchTheLibrary)
{
    const test::TempDir scratch;
    std::filesystem::create_directories(scratch.path() / "tiny");
    test::write_tiny_voice(scratch.path() / "tiny", test::LegacyFormat::v1_03);
    LoadedVoice loaded(read_voice_image(scratch.path() / "tiny", true));
    // Voicing weights are probabilities and have to exceed the threshold, so with 1.0 no frame is
    // voiced.
    HTS_Engine_set_msd_threshold(&loaded.engine().get(), log_f0, 1.0);
    UtteranceEngine utterance(loaded.engine());
    ASSERT_TRUE(prepare_states(utterance, "x-a+y\nx-b+y\n", [](std::size_t) { return EmotionProfile{}; },
                               GvDecision{}));
    const HTS_SStreamSet& states = utterance.get().sss;
    ASSERT_EQ(states.nstream, 3U);
    ASSERT_EQ(states.sstream[2].win_size, 1U);
    // Frames 0 and 1 must both belong to the first state for the row comparisons below to mean
    // anything.
    ASSERT_GT(states.duration[0], 1U);
    generate_parameters(utterance);
    const HTS_PStreamSet& streams = utterance.parameter_streams();
    EXPECT_EQ(streams.pstream[log_f0].length, 0U);
    const HTS_PStream& low_pass = streams.pstream[2];
    ASSERT_EQ(low_pass.length, states.total_frame);
    // These compare row pointers, not values: frames of one state share an array, and the first
    // frame of the next state has another. With a first duration of 3, rows 0 and 1 are the same
    // array and row 3 is not.
    EXPECT_EQ(low_pass.par[0], low_pass.par[1]);
    EXPECT_NE(low_pass.par[0], low_pass.par[states.duration[0]]);
    const Snapshot ours = snapshot(streams);
    EXPECT_EQ(voiced_count(ours), 0U);
    generate_parameters_with_library(utterance);
    std::size_t compared = 0;
    EXPECT_EQ(difference(ours, snapshot(utterance.get().pss), compared), "");
    // Log F0 has no rows and adds nothing; the other two streams have one row per frame. With 10
    // frames and lengths 4 and 3 that would be 10 * 7 = 70 values.
    EXPECT_EQ(compared, states.total_frame * (ours.lengths[0] + ours.lengths[2]));
}

} // namespace
} // namespace tts
