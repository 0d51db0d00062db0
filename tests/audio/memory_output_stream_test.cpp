/*
 * Drives the in-memory stream through its libsndfile callbacks, with the stream passed as their
 * user data, and compares the results with the bytes it holds or hands out. The fixture gives each
 * test a fresh stream, so a test builds its own state by writes and seeks. Taking the written
 * bytes fixes them: later writes can change only what follows.
 */
#include "audio/memory_output_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <stdexcept>
#include <string>

namespace tts {
namespace {

class MemoryOutputStreamTest : public testing::Test {
protected:
    sf_count_t write(const std::string& text)
    {
        return io.write(text.data(), static_cast<sf_count_t>(text.size()), &stream);
    }

    MemoryOutputStream stream;
    SF_VIRTUAL_IO io = MemoryOutputStream::virtual_io();
};

TEST_F(MemoryOutputStreamTest, WritesAtThePositionAndOverwrites)
{
    EXPECT_EQ(write("abcdef"), 6);
    EXPECT_EQ(io.tell(&stream), 6);
    // Two bytes written at 2 replace "cd", so the position ends at 4 while the length stays 6.
    EXPECT_EQ(io.seek(2, SEEK_SET, &stream), 2);
    EXPECT_EQ(write("XY"), 2);
    EXPECT_EQ(io.tell(&stream), 4);
    EXPECT_EQ(io.get_filelen(&stream), 6);
    EXPECT_EQ(stream.bytes(), "abXYef");
}

struct SeekCase {
    const char* name;
    sf_count_t offset;
    int whence;
    // The new position, or -1 when the seek is refused.
    sf_count_t result;
};

// googletest finds this overload by argument type and prints the case's name in messages instead
// of its raw bytes.
void PrintTo(const SeekCase& c, std::ostream* os)
{
    *os << c.name;
}

class Seeking : public MemoryOutputStreamTest, public testing::WithParamInterface<SeekCase> {};

// The stream holds 6 bytes with the position at 4.
TEST_P(Seeking, MovesRelativeToTheOrigin)
{
    const SeekCase& c = GetParam();
    write("abcdef");
    io.seek(4, SEEK_SET, &stream);
    EXPECT_EQ(io.seek(c.offset, c.whence, &stream), c.result);
    // A refused seek leaves the position at 4, where it was.
    EXPECT_EQ(io.tell(&stream), c.result < 0 ? 4 : c.result);
    EXPECT_EQ(io.get_filelen(&stream), 6);
}

INSTANTIATE_TEST_SUITE_P(Stream, Seeking,
    testing::Values(SeekCase{"FromStart", 1, SEEK_SET, 1},
        SeekCase{"FromEnd", -2, SEEK_END, 4},
        SeekCase{"ToEnd", 0, SEEK_END, 6},
        SeekCase{"FromCurrent", -3, SEEK_CUR, 1},
        SeekCase{"FromCurrentForward", 1, SEEK_CUR, 5},
        SeekCase{"BeforeStartRefused", -7, SEEK_END, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MemoryOutputStreamTest, WritingPastTheEndFillsTheGapWithZeros)
{
    write("ab");
    // Seeking beyond the 2 bytes is allowed; the write that follows fills offsets 2 and 3.
    io.seek(4, SEEK_SET, &stream);
    write("c");
    // The length is given because the literal contains zero bytes, at which it would otherwise
    // end.
    EXPECT_EQ(stream.bytes(), std::string("ab\0\0c", 5));
}

TEST_F(MemoryOutputStreamTest, IgnoresEmptyWrites)
{
    write("ab");
    // A null buffer and a count of zero or less write nothing, leave the position alone and record
    // no failure to rethrow.
    EXPECT_EQ(io.write(nullptr, 3, &stream), 0);
    EXPECT_EQ(io.write("x", 0, &stream), 0);
    EXPECT_EQ(io.write("x", -1, &stream), 0);
    EXPECT_EQ(stream.bytes(), "ab");
    EXPECT_EQ(io.tell(&stream), 2);
    EXPECT_NO_THROW(stream.rethrow_failure());
}

// "abcdef" was handed out, "gh" written after it; the position is then moved to `seek`
// and `text` written there.
struct LateWriteCase {
    const char* name;
    sf_count_t seek;
    std::string text;
    // What the next take_written() returns: only bytes from offset 6 on.
    std::string kept;
    // The length of the whole stream, bytes already handed out included.
    sf_count_t length;
};

void PrintTo(const LateWriteCase& c, std::ostream* os)
{
    *os << c.name;
}

class LateWrite : public MemoryOutputStreamTest, public testing::WithParamInterface<LateWriteCase> {};

// Bytes handed out are final: what a write puts before their end is dropped, though
// counted as written, and the rest lands where it belongs.
TEST_P(LateWrite, KeepsOnlyWhatFallsAfterTheBytesHandedOut)
{
    const LateWriteCase& c = GetParam();
    write("abcdef");
    EXPECT_EQ(stream.take_written(), "abcdef");
    write("gh");
    EXPECT_EQ(io.seek(c.seek, SEEK_SET, &stream), c.seek);
    EXPECT_EQ(write(c.text), static_cast<sf_count_t>(c.text.size()));
    EXPECT_EQ(io.tell(&stream), c.seek + static_cast<sf_count_t>(c.text.size()));
    EXPECT_EQ(io.get_filelen(&stream), c.length);
    EXPECT_EQ(stream.take_written(), c.kept);
    // Each byte is handed out once, so a second call straight after the first finds nothing.
    EXPECT_EQ(stream.take_written(), "");
}

// In AcrossTheirEnd, "XYZ" covers offsets 5 to 7: X falls on a byte handed out and is dropped, YZ
// replaces "gh". In PastTheEnd, "gh" lies at 6 and 7, a zero fills 8 and X lands at 9, which makes
// the length 10.
INSTANTIATE_TEST_SUITE_P(Stream, LateWrite,
    testing::Values(LateWriteCase{"IntoTheSentBytes", 1, "XY", "gh", 8},
        LateWriteCase{"EndingAtTheirEnd", 4, "XY", "gh", 8},
        LateWriteCase{"AcrossTheirEnd", 5, "XYZ", "YZ", 8},
        LateWriteCase{"AfterThem", 7, "XYZ", "gXYZ", 10},
        LateWriteCase{"PastTheEnd", 9, "X", std::string("gh\0X", 4), 10}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MemoryOutputStreamTest, ReadingReportsAFailure)
{
    char buffer[4];
    // The callback itself does not throw, as libsndfile's C code would be its caller. It returns 0
    // and keeps the exception for rethrow_failure().
    EXPECT_EQ(io.read(buffer, sizeof buffer, &stream), 0);
    try {
        stream.rethrow_failure();
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Can't read from output stream");
    }
}

} // namespace
} // namespace tts
