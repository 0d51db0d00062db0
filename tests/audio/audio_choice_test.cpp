/*
 * Tests how a requested audio format or sample rate is accepted or refused. The first tests go
 * through the accepted names, types and rates; the Refusal suite then runs one bad call per case
 * and compares the kind and the whole message of the error. The expected lists are written out
 * here, so a change to the allowed formats or rates has to be made here as well.
 */
#include "audio/answer_rate.h"
#include "audio/audio_choice_error.h"
#include "audio/audio_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace tts {
namespace {

TEST(AudioFormat, EveryNameParsesToItsFormat)
{
    for (const AudioFormatName& entry : audio_formats) {
        EXPECT_EQ(parse_audio_format(entry.name), entry.format) << entry.name;
        // Two entries sharing a name would fail the check above; two names for one format would
        // fail this one.
        EXPECT_EQ(format_name(entry.format).name, entry.name);
    }
}

TEST(AudioFormat, TypesAndExtensionsAreWhatClientsExpect)
{
    const auto mime = [](AudioFormat format) { return std::string(format_name(format).mime_type); };
    EXPECT_EQ(mime(AudioFormat::wav), "audio/wav");
    EXPECT_EQ(mime(AudioFormat::pcm), "audio/pcm");
    EXPECT_EQ(mime(AudioFormat::mp3), "audio/mpeg");
    // Opus travels in an Ogg container, hence a type unlike the format's name; its extension is
    // still "opus".
    EXPECT_EQ(mime(AudioFormat::opus), "audio/ogg");
    EXPECT_EQ(mime(AudioFormat::flac), "audio/flac");
    EXPECT_EQ(mime(AudioFormat::aac), "audio/aac");
    for (const AudioFormatName& entry : audio_formats)
        EXPECT_EQ(entry.extension, entry.name);
}

TEST(AnswerRate, TakesTheSixRates)
{
    for (const int rate : {8000, 16000, 22050, 24000, 44100, 48000})
        EXPECT_EQ(check_answer_rate(rate), rate);
}

struct RefusalCase {
    const char* name;
    // Held as a function so that the throwing call runs inside the test's try block, not while the
    // cases are listed.
    std::function<void()> choose;
    AudioChoiceError::Kind kind;
    std::string message;
};

// GoogleTest finds this overload through the type's namespace, so it must stay beside RefusalCase.
void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class Refusal : public testing::TestWithParam<RefusalCase> {};

// Each refusal names the value refused and every value allowed.
TEST_P(Refusal, NamesTheAllowedValues)
{
    const RefusalCase& c = GetParam();
    try {
        c.choose();
        FAIL() << "no exception";
    } catch (const AudioChoiceError& error) {
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.what(), c.message);
    }
}

// Messages are compared whole, so the order and punctuation of both lists matter.
const std::string formats = ": use one of wav, pcm, mp3, opus, flac, aac";
const std::string rates = ": use one of 8000, 16000, 22050, 24000, 44100, 48000 Hz";
constexpr auto format_kind = AudioChoiceError::Kind::format;
constexpr auto rate_kind = AudioChoiceError::Kind::sample_rate;

// Names match exactly: capitals or a trailing blank are refused. RateBeyondInt is 4294967296 +
// 16000; cut to 32 bits it would become the valid 16000, so the case fails if the value is
// narrowed before the check.
INSTANTIATE_TEST_SUITE_P(Choice, Refusal,
    testing::Values(
        RefusalCase{"UnknownFormat", [] { parse_audio_format("ogg"); }, format_kind,
                    "Unknown audio format \"ogg\"" + formats},
        RefusalCase{"FormatInCapitals", [] { parse_audio_format("MP3"); }, format_kind,
                    "Unknown audio format \"MP3\"" + formats},
        RefusalCase{"FormatWithABlank", [] { parse_audio_format("mp3 "); }, format_kind,
                    "Unknown audio format \"mp3 \"" + formats},
        RefusalCase{"EmptyFormat", [] { parse_audio_format(""); }, format_kind, "Unknown audio format \"\"" + formats},
        RefusalCase{"OddRate", [] { check_answer_rate(11025); }, rate_kind, "Unsupported sample rate 11025" + rates},
        RefusalCase{"RateOffByOne", [] { check_answer_rate(16001); }, rate_kind, "Unsupported sample rate 16001" + rates},
        RefusalCase{"NegativeRate", [] { check_answer_rate(-16000); }, rate_kind, "Unsupported sample rate -16000" + rates},
        RefusalCase{"ZeroRate", [] { check_answer_rate(0); }, rate_kind, "Unsupported sample rate 0" + rates},
        RefusalCase{"RateBeyondInt", [] { check_answer_rate(std::int64_t{1} << 32 | 16000); }, rate_kind,
                    "Unsupported sample rate 4294983296" + rates}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tts
