// Our vocoder against hts_engine's own sample generation on the same generated streams.

#include "synthesis/vocoder/vocoder.h"
#include "support/test_data.h"

#include "audio/sample_clipping.h"
#include "synthesis/hts_engine.h"
#include "voice/memory_file.h"
#include "voice/voice_image.h"

#include "support/temp_dir.h"
#include "voice/legacy_voice_writer.h"
#include "voice/tiny_voice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tts {
namespace {

const std::filesystem::path slt_voice = test::slt_voice_file;
// Read from the system's Festival voices, so the tests that use it need that voice installed.
const std::filesystem::path ona_voice =
    "/usr/share/festival/voices/catalan/upc_ca_ona_hts/hts/upc_ca_ona.htsvoice";
const std::filesystem::path rhvoice_folder =
    std::filesystem::path(TTS_SHARED_DIR) / "rhvoice/voices/slt-eng/16000";
const std::filesystem::path slt_labels = test::fixture_file("hello_world_slt.lab");
const std::filesystem::path rhvoice_labels =
    test::fixture_file("hello_world_rhvoice.lab");

struct VoiceCase {
    const char* name;
    // Called when a test reaches the voice; voices that are written by the tests go under
    // `scratch`, the others ignore it.
    std::function<VoiceImage(const std::filesystem::path& scratch)> image;
    std::vector<std::string> labels;
    // Spectrum stream of line spectral pairs (for stage > 0) rather than mel-cepstra.
    bool lsp;
};

// Applied by GeneratedStreams after the voice is loaded. Stage 0 reads the spectrum as
// mel-cepstra, a higher stage as line spectral pairs.
struct Setting {
    double beta;
    std::size_t stage;
    bool use_log_gain;
    double volume_db;
};

// Both lengths are kept because the differences cover just the samples both sides have; a test has
// to compare the two counts itself.
struct Comparison {
    std::size_t samples = 0;
    std::size_t our_samples = 0;
    // Largest difference of the 16-bit samples, and of the unrounded values.
    int max_sample_difference = 0;
    double max_difference = 0.0;
    double peak = 0.0;
    // Goes false at the first infinite or NaN sample on either side; such samples are left out of
    // the maxima.
    bool finite = true;
};

// An engine with a voice loaded and the labels' streams generated under `setting`.
class GeneratedStreams {
public:
    GeneratedStreams(const VoiceImage& image, std::vector<std::string> labels, const Setting& setting)
        : file_(image.bytes), labels_(std::move(labels))
    {
        std::string name = file_.path();
        char* names[] = {name.data()};
        if (!HTS_Engine_load(&engine_.get(), names, 1))
            throw std::runtime_error("HTS_Engine_load failed");
        HTS_Engine& e = engine_.get();
        // Loading fills the condition from the voice's options, stage and log gain among them, so
        // the settings come after it.
        HTS_Engine_set_beta(&e, setting.beta);
        e.condition.stage = setting.stage;
        e.condition.use_log_gain = setting.use_log_gain ? TRUE : FALSE;
        HTS_Engine_set_volume(&e, setting.volume_db);
        std::vector<char*> lines;
        for (std::string& line : labels_)
            lines.push_back(line.data());
        // The order matters: parameters are generated from the state sequence, and a failed first
        // step skips the second.
        if (!HTS_Engine_generate_state_sequence_from_strings(&e, lines.data(), lines.size()) ||
            !HTS_Engine_generate_parameter_sequence(&e))
            throw std::runtime_error("parameter generation failed");
    }

    HTS_Engine& engine() { return engine_.get(); }

private:
    // Members are destroyed in reverse order, so the engine goes before the file it was loaded
    // from.
    MemoryFile file_;
    std::vector<std::string> labels_;
    HtsEngine engine_;
};

// Our samples first (the engine's generation changes the streams it postfilters), then the
// engine's own from the same streams.
Comparison compare(GeneratedStreams& streams)
{
    HTS_Engine& engine = streams.engine();
    const std::vector<double> ours = vocoder::synthesize(engine);
    if (!HTS_Engine_generate_sample_sequence(&engine))
        throw std::runtime_error("HTS_Engine_generate_sample_sequence failed");
    Comparison result;
    result.samples = engine.gss.total_nsample;
    result.our_samples = ours.size();
    // Stops at the shorter side, so unequal lengths do not read past either buffer.
    for (std::size_t k = 0; k < std::min(ours.size(), result.samples); ++k) {
        const double theirs = engine.gss.gspeech[k];
        // std::max(a, NaN) returns a, so a NaN would vanish from the maxima without this flag.
        if (!std::isfinite(theirs) || !std::isfinite(ours[k])) {
            result.finite = false;
            continue;
        }
        result.max_difference = std::max(result.max_difference, std::abs(ours[k] - theirs));
        result.peak = std::max(result.peak, std::abs(theirs));
        result.max_sample_difference = std::max(result.max_sample_difference,
                                                std::abs(clip_to_sample(ours[k]) - clip_to_sample(theirs)));
    }
    return result;
}

// Writes the Ona voice out as a folder in the 1.02 format and reads that back, so the same voice
// is also tested by way of a legacy format.
VoiceImage legacy_ona(const std::filesystem::path& scratch)
{
    const std::filesystem::path dir = scratch / "ona";
    test::write_legacy_voice(test::read_file(ona_voice), dir, test::LegacyFormat::v1_02);
    return read_voice_image(dir, true);
}

VoiceImage tiny(const std::filesystem::path& scratch)
{
    const std::filesystem::path dir = scratch / "tiny";
    std::filesystem::create_directories(dir);
    test::write_tiny_voice(dir, test::LegacyFormat::v1_03);
    return read_voice_image(dir, true);
}

VoiceImage lsp(const std::filesystem::path& scratch)
{
    const std::filesystem::path dir = scratch / "lsp";
    std::filesystem::create_directories(dir);
    test::write_lsp_voice(dir, 3.0f);
    return read_voice_image(dir, false);
}

// The hello labels of the English voice also drive the Catalan one: the tests compare renderings
// of the same streams, so the words need not suit the language.
std::vector<VoiceCase> voices()
{
    const std::vector<std::string> hello = test::read_lines(slt_labels);
    const std::vector<std::string> short_labels = {"x-b+y", "x-a+y", "x-b+y", "x-a+y"};
    return {
        {"slt", [](const auto&) { return read_voice_image(slt_voice, true); }, hello, false},
        {"ona", [](const auto&) { return read_voice_image(ona_voice, true); }, hello, false},
        {"ona as 1.02", legacy_ona, hello, false},
        {"tiny 1.03", tiny, short_labels, false},
        {"lsp 1.03", lsp, short_labels, true},
        {"rhvoice slt-eng", [](const auto&) { return read_voice_image(rhvoice_folder, false); },
         test::read_lines(rhvoice_labels), false},
    };
}

// Mel-cepstral voices run stage 0 only (their coefficients are no LSP frequencies); log
// gain only changes stage > 0, yet is crossed with both.
const Setting mel_cepstral_settings[] = {
    {0.0, 0, false, 0.0}, {0.4, 0, false, 0.0}, {0.0, 0, true, -6.0}, {0.4, 0, true, 6.0},
};
// Beta, log gain and volume are varied at stage 2, then stages 1 and 3 run once each.
const Setting lsp_settings[] = {
    {0.0, 2, false, 0.0}, {0.4, 2, false, 0.0}, {0.0, 2, true, -6.0}, {0.4, 2, true, 6.0},
    {0.4, 1, true, 0.0},  {0.4, 3, false, 0.0},
};

// Runs 26 comparisons: five mel-cepstral voices with four settings each and the LSP voice with
// six. A sample may differ by one step, since tiny differences in floating-point results can round
// to neighbouring integers.
TEST(Vocoder, SamplesEqualTheEngineOnEveryVoiceAndSetting)
{
    const test::TempDir scratch;
    int largest = 0;
    double largest_unrounded = 0.0;
    for (const VoiceCase& voice : voices()) {
        // Built once per voice and shared by its settings; each setting loads its own engine from
        // it, because the library's generation changes the streams.
        const VoiceImage image = voice.image(scratch.path());
        for (const Setting& setting : voice.lsp ? std::span<const Setting>(lsp_settings)
                                                : std::span<const Setting>(mel_cepstral_settings)) {
            GeneratedStreams streams(image, voice.labels, setting);
            const Comparison c = compare(streams);
            std::printf("%-16s beta %.1f stage %zu log gain %-3s volume %+2.0f dB: %6zu samples, peak %8.1f, "
                        "max difference %d (unrounded %.3g)\n",
                        voice.name, setting.beta, setting.stage, setting.use_log_gain ? "on" : "off",
                        setting.volume_db, c.samples, c.peak, c.max_sample_difference, c.max_difference);
            const std::string what = std::string(voice.name) + ", beta " + std::to_string(setting.beta) +
                                     ", stage " + std::to_string(setting.stage);
            EXPECT_EQ(c.our_samples, c.samples) << what;
            EXPECT_TRUE(c.finite) << what;
            // Near silence would agree without proving anything, so the engine's peak has to
            // exceed 10.
            EXPECT_GT(c.peak, 10.0) << what;
            EXPECT_LE(c.max_sample_difference, 1) << what;
            largest = std::max(largest, c.max_sample_difference);
            largest_unrounded = std::max(largest_unrounded, c.max_difference);
        }
    }
    std::printf("largest difference: %d (unrounded %.3g)\n", largest, largest_unrounded);
}


// Whatever the vocoder carries from frame to frame has to survive the gap between two render
// calls. The joined pieces are compared with the whole exactly, without tolerance.
TEST(Vocoder, RenderingInStretchesGivesTheSameSamplesAsTheWholeUtterance)
{
    const test::TempDir scratch;
    for (const VoiceCase& voice : voices()) {
        const VoiceImage image = voice.image(scratch.path());
        const Setting setting = voice.lsp ? Setting{0.4, 2, true, 0.0} : Setting{0.4, 0, false, 0.0};
        GeneratedStreams streams(image, voice.labels, setting);
        const HTS_Engine& engine = streams.engine();
        const std::vector<double> whole = vocoder::synthesize(engine);
        const std::size_t total = engine.pss.total_frame;
        // Keeps total - 1 at 2 or more: a stretch of 0 frames would make no progress and would
        // divide by zero below.
        ASSERT_GT(total, 2U) << voice.name;
        // The last three sizes leave one frame for a second call, fit exactly, and ask for more
        // than there is.
        for (const std::size_t stretch : {std::size_t{1}, std::size_t{2}, std::size_t{7}, total - 1, total, total + 5}) {
            vocoder::VocoderStream stream(engine.pss, vocoder::settings_of(engine.condition));
            std::vector<double> pieces;
            std::size_t calls = 0;
            while (!stream.finished()) {
                const std::size_t rendered = stream.render(stretch, [&pieces](std::span<const double> frame) {
                    pieces.insert(pieces.end(), frame.begin(), frame.end());
                });
                // The inner min keeps the unsigned subtraction from wrapping below zero. With 10
                // frames and a stretch of 7 the calls must return 7 and then 3. A wrong count ends
                // the test, so a call that returns 0 too early cannot loop for good.
                ASSERT_EQ(rendered, std::min(stretch, total - std::min(total, calls * stretch))) << voice.name;
                ++calls;
            }
            // Rounds the division up: with 10 frames and a stretch of 7, (10 + 7 - 1) / 7 = 2
            // calls.
            EXPECT_EQ(calls, (total + stretch - 1) / stretch) << voice.name << ", " << stretch << " frames";
            EXPECT_TRUE(pieces == whole) << voice.name << ", " << stretch << " frames at a time";
        }
    }
}

// Every value of every generated stream, in order.
std::vector<double> stream_values(const HTS_PStreamSet& streams)
{
    std::vector<double> values;
    for (std::size_t s = 0; s < streams.nstream; ++s) {
        const HTS_PStream& stream = streams.pstream[s];
        // Uses the stream's own length, not the set's frame count, because a multi-space stream
        // such as log F0 stores rows for its voiced frames only.
        for (std::size_t row = 0; row < stream.length; ++row)
            values.insert(values.end(), stream.par[row], stream.par[row] + stream.vector_length);
    }
    return values;
}

// Copies each engine's streams and renders it alone; then three threads render at the same time,
// one per engine, three rounds each. Every result must equal the serial one exactly, and the
// streams must be unchanged after four runs.
TEST(Vocoder, CallsOnSeparateEnginesRunAtOnceAndOnlyReadTheStreams)
{
    const Setting postfilter{0.4, 0, false, 0.0};
    const Setting lsp_postfilter{0.4, 2, true, 0.0};
    const test::TempDir scratch;
    GeneratedStreams slt(read_voice_image(slt_voice, true), test::read_lines(slt_labels), postfilter);
    GeneratedStreams ona(read_voice_image(ona_voice, true), test::read_lines(slt_labels), postfilter);
    GeneratedStreams lsp_voice(lsp(scratch.path()), {"x-b+y", "x-a+y"}, lsp_postfilter);
    GeneratedStreams* engines[] = {&slt, &ona, &lsp_voice};

    std::vector<std::vector<double>> streams_before;
    std::vector<std::vector<double>> serial;
    for (GeneratedStreams* engine : engines) {
        streams_before.push_back(stream_values(engine->engine().pss));
        serial.push_back(vocoder::synthesize(engine->engine()));
    }
    constexpr int rounds = 3;
    // One slot per engine, made before the threads start, so each thread appends to its own slot
    // and needs no lock.
    std::vector<std::vector<std::vector<double>>> parallel(std::size(engines));
    {
        // The jthreads join at the end of this block, before the results are read.
        std::vector<std::jthread> threads;
        for (std::size_t e = 0; e < std::size(engines); ++e)
            threads.emplace_back([&, e] {
                for (int round = 0; round < rounds; ++round)
                    parallel[e].push_back(vocoder::synthesize(engines[e]->engine()));
            });
    }
    for (std::size_t e = 0; e < std::size(engines); ++e) {
        EXPECT_EQ(stream_values(engines[e]->engine().pss), streams_before[e]) << e;
        ASSERT_EQ(parallel[e].size(), static_cast<std::size_t>(rounds));
        for (const std::vector<double>& samples : parallel[e])
            EXPECT_TRUE(samples == serial[e]) << "engine " << e;
    }
}

// A stream set put together by hand: `lengths` gives each stream's vector length; every
// stream is ordinary (no multi-space flags) and holds `frames` rows of `value`.
class HandMadeStreams {
public:
    HandMadeStreams(std::vector<std::size_t> lengths, std::size_t frames, double value = 0.1)
    {
        for (const std::size_t length : lengths) {
            values_.emplace_back(frames, std::vector<double>(length, value));
            rows_.emplace_back();
            for (std::vector<double>& row : values_.back())
                rows_.back().push_back(row.data());
            // Zero-filled, so the multi-space flag pointer is null, which marks an ordinary
            // stream.
            HTS_PStream stream{};
            stream.vector_length = length;
            stream.length = frames;
            // Leads to the inner vector's heap buffer, which stays where it is when rows_ grows
            // and moves its inner vectors; the same holds for the row pointers into values_.
            stream.par = rows_.back().data();
            streams_.push_back(stream);
        }
        // Taken after the loop, because push_back can move the HTS_PStream structs themselves.
        set_.pstream = streams_.data();
        set_.nstream = streams_.size();
        set_.total_frame = frames;
    }
    const HTS_PStreamSet& get() const { return set_; }

private:
    std::vector<std::vector<std::vector<double>>> values_;
    std::vector<std::vector<double*>> rows_;
    std::vector<HTS_PStream> streams_;
    HTS_PStreamSet set_{};
};

TEST(Vocoder, RefusesStreamsItCannotDrive)
{
    struct Case {
        std::vector<std::size_t> lengths;
        std::size_t frame_period;
        const char* message;
    };
    // Each case breaks one rule and keeps the others, and the exact message shows which one was
    // hit: {25, 1, 30} fails on its even tap count alone, as its first two streams are fine.
    const Case cases[] = {
        {{25}, 80, "The vocoder needs 2 or 3 parameter streams, not 1"},
        {{25, 1, 31, 5}, 80, "The vocoder needs 2 or 3 parameter streams, not 4"},
        {{1, 1}, 80, "The spectrum stream needs at least 2 coefficients"},
        {{25, 2}, 80, "The log F0 stream must have 1 coefficient"},
        {{25, 1, 30}, 80, "The low-pass filter stream must have an odd number of taps"},
        {{25, 1}, 0, "The frame period must be at least 1 sample"},
    };
    for (const Case& c : cases) {
        const HandMadeStreams streams(c.lengths, 3);
        vocoder::VocoderSettings settings;
        settings.frame_period = c.frame_period;
        try {
            vocoder::synthesize(streams.get(), settings);
            ADD_FAILURE() << c.message;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST(Vocoder, FrameCountSetsTheSampleCountAndNoFramesGiveNoSamples)
{
    vocoder::VocoderSettings settings;
    settings.frame_period = 80;
    // The temporary streams live to the end of the full expression, so their pointers hold during
    // the call.
    EXPECT_TRUE(vocoder::synthesize(HandMadeStreams({25, 1, 31}, 0).get(), settings).empty());
    // Ordinary log F0 rows of 0.1 are voiced at the 20 Hz floor; the stages alike.
    for (const std::size_t stage : {0U, 2U}) {
        settings.stage = stage;
        // A log F0 of 0.1 is about 1.1 Hz, well below that floor. Seven frames of 80 samples make
        // 560.
        const std::vector<double> samples =
            vocoder::synthesize(HandMadeStreams({13, 1, 31}, 7).get(), settings);
        EXPECT_EQ(samples.size(), 7U * 80U) << stage;
        EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](double x) { return std::isfinite(x); }));
    }
}

} // namespace
} // namespace tts
