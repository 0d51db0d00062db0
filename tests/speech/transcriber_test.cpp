/*
 * Checks which back end a voice's transcription mode leads to, by putting a fake festival in place
 * and counting the files it leaves at its starts. Both tests send text through the fixture's
 * Transcriber and then look at the count: one start for two requests in festival mode, none in
 * rhvoice mode. The rhvoice test expects labels or an error, depending on whether the build has
 * RHVoice.
 */
#include "speech/transcriber.h"

#include "support/temp_dir.h"

#include <boost/property_tree/info_parser.hpp>
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace tts {
namespace {

namespace fs = std::filesystem;

// A Festival directory whose "festival" is the fake, which leaves a started.<pid> file.
class TranscriberModes : public testing::Test {
protected:
    // Writing to a Festival process that has quit would otherwise end the whole test program with
    // SIGPIPE; with the signal ignored, the write fails with EPIPE.
    static void SetUpTestSuite() { ::signal(SIGPIPE, SIG_IGN); }

    void SetUp() override
    {
        fs::create_symlink(fs::path(TTS_SOURCE_DIR) / "tests/support/fake_festival.sh",
                           festival_dir.path() / "festival");
    }

    int festival_starts() const
    {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(festival_dir.path()))
            count += entry.path().filename().string().starts_with("started.");
        return count;
    }

    // A voice entry without models: only its transcription settings matter here.
    static Voice voice_with_mode(const std::string& mode)
    {
        std::istringstream entry("transcription_mode " + mode + "\n festival { script \"\" }");
        ConfigTree tree;
        boost::property_tree::read_info(entry, tree);
        return Voice(".", tree);
    }

    // The order counts: the transcriber is made from the pool and the folder's path, and
    // destruction runs in reverse, so the folder goes last.
    test::TempDir festival_dir;
    FestivalPool pool{FestivalPoolSettings{}};
    Transcriber transcriber{pool, festival_dir.path().string()};
};

TEST_F(TranscriberModes, FestivalModeAsksFestivalOnce)
{
    const Voice voice = voice_with_mode("festival");
    const std::string labels = transcriber.transcribe(voice, "lines 2");
    EXPECT_NE(labels.find("^prev-ph1+next="), std::string::npos) << labels;
    EXPECT_NE(labels.find("^prev-ph2+next="), std::string::npos) << labels;
    // Answered by the process already running, so the count stays at 1.
    transcriber.transcribe(voice, "lines 1");
    EXPECT_EQ(festival_starts(), 1);
}

TEST_F(TranscriberModes, RhvoiceModeLeavesFestivalAlone)
{
    const Voice voice = voice_with_mode("rhvoice");
#ifdef TTS_HAVE_RHVOICE
    // RHVoice finds its English data in the working directory.
    const test::TempDir working;
    const fs::path english = fs::path(TTS_SHARED_DIR) / "rhvoice" / "en";
    fs::create_directory_symlink(english / "rh-data", working.path() / "rh-data");
    fs::create_directory_symlink(english / "rh-config", working.path() / "rh-config");
    const fs::path previous = fs::current_path();
    fs::current_path(working.path());
    std::string labels;
    // A throw is caught here so that the working directory is restored before its folder is
    // deleted.
    EXPECT_NO_THROW(labels = transcriber.transcribe(voice, "Hello."));
    fs::current_path(previous);
    EXPECT_FALSE(labels.empty());
#else
    try {
        transcriber.transcribe(voice, "lines 1");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "RHVoice support is not available in this build");
    }
#endif
    EXPECT_EQ(festival_starts(), 0);
}

} // namespace
} // namespace tts
