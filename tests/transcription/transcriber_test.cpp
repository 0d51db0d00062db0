/*
 * Runs a Transcriber in festival mode, in rhvoice mode and with unknown mode numbers, and judges
 * from marker files how often Festival was started. The fixture links a fake Festival script into
 * a temporary folder; each test sets the mode, passes that folder to transcribe and then counts
 * the markers.
 */
#include "transcription/transcriber.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <stdexcept>

namespace tts {
namespace {

namespace fs = std::filesystem;

// A Festival directory whose "festival" is the fake, which leaves a started.<pid> file.
class TranscriberModes : public testing::Test {
protected:
    // Writing to a pipe whose reader has exited raises SIGPIPE, which by default ends the whole
    // test program. Ignored, it leaves the write to fail with an error instead.
    static void SetUpTestSuite() { ::signal(SIGPIPE, SIG_IGN); }

    void SetUp() override
    {
        fs::create_symlink(fs::path(TTS_SOURCE_DIR) / "tests/transcription/fake_festival.sh",
                           festival_dir.path() / "festival");
    }

    int festival_starts() const
    {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(festival_dir.path()))
            count += entry.path().filename().string().starts_with("started.");
        return count;
    }

    // GoogleTest builds a new fixture for each test, so the folder is fresh and the count starts
    // at zero.
    test::TempDir festival_dir;
};

TEST_F(TranscriberModes, UnknownModeFailsBeforeFestivalIsTouched)
{
    for (const int mode : {2, -1}) {
        Transcriber transcriber;
        transcriber.transcription_mode = static_cast<TranscriptionMode>(mode);
        try {
            transcriber.transcribe("lines 1", festival_dir.path().string());
            FAIL() << "no error";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Transcription mode incorrect");
        }
    }
    EXPECT_EQ(festival_starts(), 0);
}

TEST_F(TranscriberModes, FestivalModeAsksFestivalOnce)
{
    Transcriber transcriber;
    transcriber.transcription_mode = TranscriptionMode::festival;
    const std::string labels = transcriber.transcribe("lines 2", festival_dir.path().string());
    EXPECT_NE(labels.find("^prev-ph1+next="), std::string::npos) << labels;
    EXPECT_NE(labels.find("^prev-ph2+next="), std::string::npos) << labels;
    // The second request uses the same Transcriber: a count of 1 means the process outlived the
    // first call.
    transcriber.transcribe("lines 1", festival_dir.path().string());
    EXPECT_EQ(festival_starts(), 1);
}

TEST_F(TranscriberModes, RhvoiceModeLeavesFestivalAlone)
{
    Transcriber transcriber;
    transcriber.transcription_mode = TranscriptionMode::rhvoice;
    try {
        transcriber.transcribe("lines 1", festival_dir.path().string());
    } catch (const std::exception&) {
        // Without RHVoice data the analysis fails; only Festival's absence matters here.
    }
    EXPECT_EQ(festival_starts(), 0);
}

} // namespace
} // namespace tts
