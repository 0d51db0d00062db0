/*
 * Builds small RIFF files from strings, in which a stated size may differ from the real one, and
 * passes them to correct_wave_chunk_sizes(). That function works on the string in place: it
 * repairs a wrong RIFF size, leaves a consistent file as it is, and throws a runtime_error when
 * the header or the chunks do not add up.
 */
#include "audio/wave_chunk_sizes.h"

#include "wave_file_reader.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>

namespace tts {
namespace {

// Lowest byte first, as RIFF stores numbers: 258 gives the bytes 2, 1, 0, 0.
std::string le32(std::uint32_t value)
{
    std::string bytes(4, '\0');
    for (std::size_t i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// An odd body gets a padding byte that its size does not count: "hello" states 5 but takes 6
// bytes, 14 with the header.
std::string chunk(const std::string& id, const std::string& body, std::uint32_t stated_size)
{
    return id + le32(stated_size) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}

std::string chunk(const std::string& id, const std::string& body)
{
    return chunk(id, body, static_cast<std::uint32_t>(body.size()));
}

// A correct stated_size is 4 more than the length of the chunks, for "WAVE".
std::string riff(const std::string& chunks, std::uint32_t stated_size)
{
    return "RIFF" + le32(stated_size) + "WAVE" + chunks;
}

// Only the length of this body matters here; the bytes are filler.
const std::string fmt_chunk = chunk("fmt ", std::string(16, '\x01'));
const std::string info_list = chunk("LIST", "INFO" + chunk("INAM", "hello") + chunk("ICMT", "ab"));

// The RIFF size libsndfile states for an empty sound with a title: that of the file
// without its LIST chunk.
TEST(WaveChunkSizes, CorrectsTheRiffSize)
{
    const std::string body = fmt_chunk + info_list + chunk("data", "");
    // States 4 + 24 + 8 = 36. With the 36 bytes of the LIST chunk the right size is 72, in a file
    // of 80 bytes.
    std::string file = riff(body, static_cast<std::uint32_t>(4 + fmt_chunk.size() + 8));
    const std::string expected = riff(body, static_cast<std::uint32_t>(4 + body.size()));

    correct_wave_chunk_sizes(file);
    EXPECT_EQ(file, expected);
    EXPECT_EQ(test::le32_at(file, 4), file.size() - 8);
}

TEST(WaveChunkSizes, LeavesAConsistentFileUnchanged)
{
    const std::string body = fmt_chunk + info_list + chunk("data", "abcd");
    const std::string original = riff(body, static_cast<std::uint32_t>(4 + body.size()));
    std::string file = original;
    correct_wave_chunk_sizes(file);
    EXPECT_EQ(file, original);
}

struct MalformedCase {
    const char* name;
    std::string bytes;
};

void PrintTo(const MalformedCase& c, std::ostream* os)
{
    *os << c.name;
}

class Malformed : public testing::TestWithParam<MalformedCase> {};

TEST_P(Malformed, IsRefused)
{
    // A copy, because the function takes a string it can modify.
    std::string file = GetParam().bytes;
    EXPECT_THROW(correct_wave_chunk_sizes(file), std::runtime_error);
}

// Many cases state a RIFF size of 0, which alone would be corrected, so the refusal must come from
// the chunks. Data stating 6 bytes runs past the 4 present; stating 2 leaves 2 bytes over, too few
// for another chunk header. The INAM entry states 9 bytes where its list has 6 left, and a list
// body of "IN" is shorter than the 4-byte type.
INSTANTIATE_TEST_SUITE_P(WaveChunkSizes, Malformed,
    testing::Values(MalformedCase{"TooShort", "RIFF"},
        MalformedCase{"NotRiff", "RIFX" + le32(4) + "WAVE"},
        MalformedCase{"NotWave", "RIFF" + le32(4) + "AVI "},
        MalformedCase{"DataSizeBeyondEnd", riff(fmt_chunk + chunk("data", "abcd", 6), 0)},
        MalformedCase{"DataSizeShortOfEnd", riff(fmt_chunk + chunk("data", "abcd", 2), 0)},
        MalformedCase{"TruncatedChunkHeader", riff(fmt_chunk + "data", 0)},
        MalformedCase{"ListEntryBeyondList",
            riff(fmt_chunk + chunk("LIST", "INFO" + chunk("INAM", "hello", 9)) + chunk("data", ""), 0)},
        MalformedCase{"ListWithoutType", riff(fmt_chunk + chunk("LIST", "IN") + chunk("data", ""), 0)}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tts
