// The rendering room in the test's own process, with the fake Festival of the server
// tests and the slt model: what each kind of failure becomes, and what a sink is handed
// piece by piece against the whole rendering.

#include "markup/ssml_reader.h"
#include "rendering/phrase_rendering.h"
#include "rendering/render_error.h"
#include "rendering/whole_rendering.h"
#include "speech/text_limits.h"
#include "support/runtime_folder.h"
#include "support/temp_dir.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tts {
namespace {

// What a rendering hands its sink, in order.
struct CollectingSink : SpeechSink {
    void begin(int rate) override
    {
        EXPECT_FALSE(rate_.has_value()) << "begin() more than once";
        rate_ = rate;
    }
    void audio(std::span<const std::int16_t> piece) override
    {
        EXPECT_TRUE(rate_.has_value()) << "audio before begin()";
        pieces.emplace_back(piece.begin(), piece.end());
        samples.insert(samples.end(), piece.begin(), piece.end());
    }
    void mark(const std::string& name, std::size_t sample) override
    {
        EXPECT_TRUE(rate_.has_value()) << "a mark before begin()";
        // Announced before the audio it stands in: never behind what was delivered.
        EXPECT_GE(sample, samples.size());
        marks.emplace_back(name, sample);
    }

    std::optional<int> rate_;
    std::vector<std::vector<std::int16_t>> pieces;
    std::vector<std::int16_t> samples;
    std::vector<std::pair<std::string, std::size_t>> marks;
};

class Rendering : public testing::Test {
protected:
    static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }

    SpeechRequest plain(const std::string& text) const
    {
        SpeechRequest request;
        request.text = text;
        return request;
    }

    SpeechRequest marked_up(const std::string& document) const
    {
        SpeechRequest request;
        request.markup = read_markup(document, max_text_bytes);
        request.text = request.markup->text;
        return request;
    }

    test::RuntimeFolder runtime{test::FestivalKind::fake};
    RenderSettings settings{(runtime.path() / "config.cf").string(), ""};
    SpeechServices services{FestivalPoolSettings{}, runtime.festival_dir().string()};
};

TEST_F(Rendering, EachFailureTellsItsCauseItsKindAndTheLineProtocolsText)
{
    const struct {
        std::string what;
        SpeechRequest request;
        RenderSettings settings;
        RenderError::Cause cause;
        RenderError::Kind kind;
        std::string text;
    } cases[] = {
        {"unknown voice", [&] { auto r = plain("Hello."); r.voice = "nobody"; return r; }(), settings,
         RenderError::Cause::unknown_voice, RenderError::Kind::client, "Unknown voice"},
        {"no configuration", plain("Hello."), {(runtime.path() / "missing.cf").string(), ""},
         RenderError::Cause::configuration_unreadable, RenderError::Kind::server, "Can't open configuration file"},
        {"text too long", plain(std::string(max_text_bytes + 1, 'a')), settings, RenderError::Cause::text_refused,
         RenderError::Kind::client, "Exception. Detail: Text too long (at most 16384 bytes)"},
        {"not UTF-8", plain("caf\xE9"), settings, RenderError::Cause::text_refused, RenderError::Kind::client,
         "Exception. Detail: Invalid UTF-8"},
        {"reader out of stack", plain("stack-limit"), settings, RenderError::Cause::text_unreadable,
         RenderError::Kind::client, "Exception. Detail: Festival cannot read this text"},
        {"Festival's error", plain("error-lf"), settings, RenderError::Cause::rendering_failed,
         RenderError::Kind::server, "Exception. Detail: Error from festival: SIOD ERROR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool whole : {true, false}) {
            try {
                CollectingSink sink;
                if (whole)
                    render_speech(c.request, c.settings, services);
                else
                    render_phrases(c.request, c.settings, services, sink);
                ADD_FAILURE() << "rendered";
            } catch (const RenderError& error) {
                EXPECT_EQ(error.cause(), c.cause);
                EXPECT_EQ(error.kind(), c.kind);
                EXPECT_TRUE(std::string(error.what()).starts_with(c.text)) << error.what();
            }
        }
    }
}

// Piece by piece, a text gets one begin() at the rate asked for and audio that adds up to
// what a whole rendering at that rate would give (the fake's phrase is the whole text).
TEST_F(Rendering, PiecesComeAtTheAnswersRateAfterOneBegin)
{
    for (const int rate : {16000, 24000}) {
        SCOPED_TRACE(rate);
        SpeechRequest request = plain("Hello.");
        request.sampling_rate = rate;
        CollectingSink sink;
        const StreamedSpeech streamed = render_phrases(request, settings, services, sink);
        EXPECT_EQ(sink.rate_, rate);
        EXPECT_EQ(streamed.voice, "slt");
        ASSERT_FALSE(sink.samples.empty());
        EXPECT_DOUBLE_EQ(streamed.audio_seconds, static_cast<double>(sink.samples.size()) / rate);
        const RenderedSpeech whole = render_speech(request, settings, services);
        const double whole_seconds = static_cast<double>(whole.utterance.samples.size()) / whole.sampling_rate;
        EXPECT_NEAR(streamed.audio_seconds, whole_seconds, 0.01);
    }
    // A text without words still begins its answer.
    CollectingSink empty;
    render_phrases(plain("empty"), settings, services, empty);
    EXPECT_EQ(empty.rate_, 16000);
    EXPECT_TRUE(empty.samples.empty());
}

// A marked-up text's marks come announced before the audio they stand in, at the samples
// of the whole rendering's marks, and the pieces carry the whole rendering's samples.
TEST_F(Rendering, MarksOfAMarkedUpTextStandWhereTheWholeRenderingPutsThem)
{
    const SpeechRequest request = marked_up("<speak><mark name=\"start\"/>Hello. <break time=\"200ms\"/>"
                                            "<voice name=\"slt\">Again.</voice><mark name=\"end\"/></speak>");
    const RenderedSpeech whole = render_speech(request, settings, services);
    CollectingSink sink;
    render_phrases(request, settings, services, sink);
    EXPECT_EQ(sink.marks, whole.marks);
    ASSERT_EQ(sink.marks.size(), 2U);
    EXPECT_EQ(sink.marks.back().second, sink.samples.size());
    EXPECT_EQ(sink.samples, whole.utterance.samples);
}

// A long text streams sentence by sentence: its first audio goes out once its first
// sentence is analysed, before any other sentence (let alone the whole text) is; every
// sentence is analysed once, in order.
TEST_F(Rendering, FirstAudioOfALongTextFollowsItsFirstSentencesAnalysis)
{
    constexpr std::size_t sentence_count = 20;
    std::string text;
    std::vector<std::string> sentences;
    for (std::size_t k = 0; k < sentence_count; ++k) {
        sentences.push_back("Sentence number " + std::to_string(k) + " is here.");
        text += sentences.back() + " ";
    }
    const std::filesystem::path log = runtime.festival_dir() / "analyses";
    // The request's analyses, without the warm-up analyses of processes started ahead of need.
    const auto analysed = [&] {
        std::vector<std::string> texts = test::lines_of(test::read_file(log));
        std::erase_if(texts, [](const std::string& line) { return !line.starts_with("Sentence"); });
        return texts;
    };
    struct FirstAudioSink final : CollectingSink {
        void audio(std::span<const std::int16_t> piece) override
        {
            if (samples.empty())
                at_first_audio = analysed();
            CollectingSink::audio(piece);
        }
        std::function<std::vector<std::string>()> analysed;
        std::vector<std::string> at_first_audio;
    } sink;
    sink.analysed = analysed;
    test::write_file(log, "");
    render_phrases(plain(text), settings, services, sink);

    EXPECT_EQ(sink.at_first_audio, std::vector<std::string>{sentences.front()});
    EXPECT_EQ(analysed(), sentences);
    EXPECT_GE(sink.pieces.size(), sentence_count);
}

} // namespace
} // namespace tts
