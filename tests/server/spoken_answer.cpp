/*
 * Decodes a sound answer and reports each departure from the expected format as a test failure;
 * expect_spoken goes on to compare the decoded title and comment.
 */
#include "spoken_answer.h"

#include "audio/wave_file_reader.h"

#include <gtest/gtest.h>

namespace tts::test {
namespace {

constexpr int answer_sample_rate = 16000;
constexpr std::size_t riff_header_bytes = 8;

DecodedWave checked_wave(const std::string& file)
{
    EXPECT_GT(file.size(), riff_header_bytes);
    // ASSERT cannot be used in a function returning a value, so too short a file stops here.
    if (file.size() <= riff_header_bytes)
        return {};
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    // The size field leaves out the first 8 bytes: a 44-byte file holds 36.
    EXPECT_EQ(le32_at(file, 4), file.size() - riff_header_bytes);
    DecodedWave wave = decode_wave(file);
    EXPECT_EQ(wave.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(wave.info.channels, 1);
    EXPECT_EQ(wave.info.samplerate, answer_sample_rate);
    EXPECT_GT(wave.info.frames, 0);
    EXPECT_EQ(static_cast<sf_count_t>(wave.samples.size()), wave.info.frames);
    return wave;
}

} // namespace

void expect_wave(const std::string& file) { checked_wave(file); }

void expect_spoken(const std::string& file, std::string_view text, std::string_view emotion_request)
{
    const DecodedWave wave = checked_wave(file);
    EXPECT_EQ(wave.title, text);
    EXPECT_EQ(wave.comment, emotion_request);
}

} // namespace tts::test
