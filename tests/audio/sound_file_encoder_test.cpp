/*
 * Writes complete WAV files in memory and checks them in two ways: decoded back to rate, samples
 * and strings, and chunk by chunk, which also exposes wrong sizes that a tolerant reader might
 * accept. The helper encode() takes a sound through the whole sequence of filling, conversion to
 * 16 kHz and writing. The remaining tests call the encoder directly, to reach its failures, which
 * arrive as exceptions, and its rules for replacing samples and strings.
 */
#include "audio/sound_file_encoder.h"

#include "wave_file_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tts {
namespace {

using test::chunks_in;
using test::decode_wave;
using test::le32_at;

// The cast truncates toward zero. The default amplitude keeps the values well inside the 16-bit
// range.
std::vector<std::int16_t> sine(int rate, double frequency, std::size_t count, double amplitude = 10000.0)
{
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<std::int16_t>(
            amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    return samples;
}

// The encoder filled the way a text request fills it.
std::string encode(int rate, const std::vector<std::int16_t>& samples, const std::string& title,
    const std::string& comment)
{
    SoundFileEncoder encoder;
    encoder.sample_rate = rate;
    // The length has to be set before the samples are written, because write_samples() does not
    // lengthen the sound and drops what does not fit.
    encoder.set_frame_count(samples.size());
    encoder.write_samples(0, samples);
    encoder.set_string(SF_STR_TITLE, title);
    encoder.set_string(SF_STR_COMMENT, comment);
    // Called for every case: a sound already at 16000 must come through with the same samples.
    encoder.convert_to_16k();
    return encoder.write_to_stream();
}

// One sound with its strings. An empty title or comment means that the file should store none.
struct FileCase {
    const char* name;
    int rate;
    std::size_t frames;
    std::string title;
    std::string comment;
};

// Lets googletest name the case in its messages.
void PrintTo(const FileCase& c, std::ostream* os)
{
    *os << c.name;
}

class WrittenFile : public testing::TestWithParam<FileCase> {};

// Files at 16000 Hz keep their samples exactly; empty sounds keep the voice's own rate.
TEST_P(WrittenFile, ReadsBackWithRateSamplesAndStrings)
{
    const FileCase& c = GetParam();
    const auto samples = sine(c.rate, 440.0, c.frames);
    const auto wave = decode_wave(encode(c.rate, samples, c.title, c.comment));

    EXPECT_EQ(wave.info.samplerate, c.rate);
    EXPECT_EQ(wave.info.channels, 1);
    EXPECT_EQ(wave.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(wave.info.frames, static_cast<sf_count_t>(c.frames));
    // The file holds 16-bit PCM, which loses nothing, so the samples can be compared for equality.
    EXPECT_EQ(wave.samples, samples);
    EXPECT_EQ(wave.title, c.title);
    EXPECT_EQ(wave.comment, c.comment);
}

// The RIFF size covers the whole file, the chunks fill it exactly, the data chunk holds
// the samples and a LIST/INFO chunk is present exactly when there is a string to store.
TEST_P(WrittenFile, ChunkSizesAgreeWithFileLength)
{
    const FileCase& c = GetParam();
    const std::string bytes = encode(c.rate, sine(c.rate, 440.0, c.frames), c.title, c.comment);

    // Stops here on a shorter result, since the checks below read the 12-byte header and substr()
    // throws when it starts past the end.
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 4), "WAVE");
    // The RIFF size leaves out the first 8 bytes, which are the identifier and the size field
    // itself.
    EXPECT_EQ(le32_at(bytes, 4), bytes.size() - 8);

    // The chunks start after the 12 bytes of "RIFF", size and "WAVE".
    const auto chunks = chunks_in(bytes, 12, bytes.size());
    const auto find_chunk = [&chunks](const char* id) {
        return std::find_if(chunks.begin(), chunks.end(), [id](const auto& k) { return k.id == id; });
    };
    const auto data = find_chunk("data");
    ASSERT_NE(data, chunks.end());
    // One channel of two bytes a sample: 7 frames take 14 bytes.
    EXPECT_EQ(data->size, 2 * c.frames);

    const auto list = find_chunk("LIST");
    // Each comparison counts as 0 or 1, so the sum is the number of strings to expect.
    const std::size_t string_count = !c.title.empty() + !c.comment.empty();
    if (string_count == 0) {
        EXPECT_EQ(list, chunks.end());
        return;
    }
    ASSERT_NE(list, chunks.end());
    EXPECT_EQ(bytes.substr(list->offset + 8, 4), "INFO");
    // The offset is that of the chunk's header. Its entries start 12 bytes later, after the 8-byte
    // header and the "INFO" type; the end adds only 8, because the stated size already includes
    // the type.
    const auto entries = chunks_in(bytes, list->offset + 12, list->offset + 8 + list->size);
    EXPECT_EQ(entries.size(), string_count);
}

// Cases with samples are all at 16000, where conversion changes nothing and equality can be asked
// for. Other rates appear only with empty sounds. Odd string lengths matter because RIFF pads
// chunks to an even number of bytes.
INSTANTIATE_TEST_SUITE_P(Encoder, WrittenFile,
    testing::Values(FileCase{"SamplesTitleComment", 16000, 1000, "hello world", "happy"},
        FileCase{"TitleOnly", 16000, 7, "hello", ""},
        FileCase{"CommentOnly", 16000, 7, "", "sad"},
        FileCase{"OddLengthStrings", 16000, 3, "abc", "de"},
        FileCase{"Utf8Title", 16000, 3, "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", ""},
        FileCase{"LongerThanOneWriteBlock", 16000, 20000, "long", ""},
        FileCase{"EmptyPlain", 22050, 0, "", ""},
        FileCase{"EmptyWithTitle", 48000, 0, "hello", ""},
        FileCase{"EmptyWithComment", 16000, 0, "", "neutral"},
        FileCase{"EmptyWithTitleAndComment", 48000, 0, "hello", "angry"}),
    [](const auto& info) { return std::string(info.param.name); });

// A sound at three times the target rate keeps a third of its samples, 48000 becoming 16000, and
// the header must state the new rate and length.
TEST(SoundFileEncoder, ConvertsTo16kAndReportsTheNewLength)
{
    const auto samples = sine(48000, 440.0, 48000);
    const auto wave = decode_wave(encode(48000, samples, "text", ""));

    EXPECT_EQ(wave.info.samplerate, 16000);
    EXPECT_EQ(wave.info.frames, 16000);
    EXPECT_EQ(wave.samples.size(), static_cast<std::size_t>(wave.info.frames));
}

TEST(SoundFileEncoder, FrameCountFollowsConversion)
{
    SoundFileEncoder encoder;
    encoder.sample_rate = 48000;
    encoder.set_frame_count(3000);
    encoder.convert_to_16k();
    EXPECT_EQ(encoder.sample_rate, 16000);
    // The stated count and the stored samples must change together: 3000 * 16000 / 48000 = 1000.
    EXPECT_EQ(encoder.frame_count(), encoder.samples(0).size());
    EXPECT_EQ(encoder.frame_count(), 1000u);
}

class FailedConversion : public testing::TestWithParam<int> {};

// Rates the converter refuses: the sound stays as it was, so a file written afterwards
// still states the rate its samples have.
TEST_P(FailedConversion, ThrowsAndLeavesTheSoundUnchanged)
{
    const int rate = GetParam();
    const std::vector<std::int16_t> samples{1, -2, 3, -4, 5, -6, 7};
    SoundFileEncoder encoder;
    encoder.sample_rate = rate;
    encoder.set_frame_count(samples.size());
    encoder.write_samples(0, samples);

    // A refused conversion is a runtime_error, while the failures of write_to_stream() below are
    // invalid_argument.
    EXPECT_THROW(encoder.convert_to_16k(), std::runtime_error);
    EXPECT_EQ(encoder.sample_rate, rate);
    EXPECT_EQ(encoder.frame_count(), samples.size());
    const auto kept = encoder.samples(0);
    EXPECT_EQ(std::vector<std::int16_t>(kept.begin(), kept.end()), samples);
}

// The smallest int is included because it has no positive counterpart: negating it would overflow.
INSTANTIATE_TEST_SUITE_P(Encoder, FailedConversion, testing::Values(0, -8000, std::numeric_limits<int>::min()));

TEST(SoundFileEncoder, RejectsARateTheFormatCheckRefuses)
{
    SoundFileEncoder encoder;
    // A negative rate is turned down by the format check, before any attempt to open the file, so
    // the message carries no library details.
    encoder.sample_rate = -1;
    try {
        encoder.write_to_stream();
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Error at check format file");
    }
}

TEST(SoundFileEncoder, ReportsAFailedOpenWithTheLibraryDetails)
{
    SoundFileEncoder encoder;
    // Zero gets past the check that refuses -1, so the failure comes from opening the file.
    encoder.sample_rate = 0;
    try {
        encoder.write_to_stream();
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        const std::string message = e.what();
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix.
        EXPECT_EQ(message.rfind("Can't save file: (Low level API details: message='", 0), 0u) << message;
        // With a null handle sf_strerror() gives the error of the last failed open, so it has to
        // be asked before another file is opened.
        EXPECT_NE(message.find(sf_strerror(nullptr)), std::string::npos) << message;
        EXPECT_NE(message.find("', log='"), std::string::npos) << message;
        EXPECT_EQ(message.back(), ')');
    }
}

// Samples go to the start of the sound and never change its length: what does not fit is
// dropped, what is not written stays.
TEST(SoundFileEncoder, WritingKeepsTheFrameCount)
{
    SoundFileEncoder encoder;
    encoder.set_frame_count(3);
    // The result is the number of samples stored: 3 of these 5, then both of the next 2, which
    // leave the third sample at 3.
    EXPECT_EQ(encoder.write_samples(0, std::vector<std::int16_t>{1, 2, 3, 4, 5}), 3u);
    EXPECT_EQ(encoder.write_samples(0, std::vector<std::int16_t>{-7, 8}), 2u);
    const auto samples = encoder.samples(0);
    EXPECT_EQ(std::vector<std::int16_t>(samples.begin(), samples.end()), (std::vector<std::int16_t>{-7, 8, 3}));
    EXPECT_EQ(encoder.frame_count(), 3u);
}

// Setting a string type again replaces its text, so the file carries only the later title.
TEST(SoundFileEncoder, ReplacesAStringOfTheSameType)
{
    SoundFileEncoder encoder;
    encoder.sample_rate = 16000;
    encoder.set_string(SF_STR_TITLE, "first");
    encoder.set_string(SF_STR_TITLE, "second");
    EXPECT_EQ(decode_wave(encoder.write_to_stream()).title, "second");
}

} // namespace
} // namespace tts
