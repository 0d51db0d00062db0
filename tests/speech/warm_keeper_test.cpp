#include "speech/warm_keeper.h"
#include "support/test_data.h"

#include "support/temp_dir.h"

#include <boost/property_tree/info_parser.hpp>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

namespace tts {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path slt_voice = test::slt_voice_file;

bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A configuration folder with the fake Festival and voice entries of the slt model.
class WarmKeeperTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ::signal(SIGPIPE, SIG_IGN); }

    void SetUp() override
    {
        fs::create_symlink(fs::path(TTS_SOURCE_DIR) / "tests/transcription/fake_festival.sh",
                           folder.path() / "festival");
        for (const char* script : {"a.scm", "b.scm", "c.scm"})
            test::write_file(folder.path() / script, "(define (marker) 1)\n");
    }

    std::string script(const std::string& name) const { return (folder.path() / name).string(); }

    // A voice entry named `name` with the slt model, its transcription `mode` and Festival `script_name`.
    std::string voice(const std::string& name, const std::string& mode, const std::string& script_name,
                      const std::string& more = "") const
    {
        return "voice\n{\n name " + name + "\n data { path \"" + slt_voice.string() +
               "\" }\n transcription_mode " + mode + "\n festival { script \"" + script(script_name) + "\" }\n" +
               more + "}\n";
    }

    static ConfigTree tree_of(const std::string& text)
    {
        std::istringstream input(text);
        ConfigTree tree;
        boost::property_tree::read_info(input, tree);
        return tree;
    }

    fs::path config() const { return folder.path() / "config.cf"; }
    std::string dir() const { return folder.path().string(); }

    test::TempDir folder;
    VoiceCache voices{0};
    FestivalPool festival{{.max_processes = 4, .idle_limit = 300ms}};
    WarmKeeper keeper{voices, festival, dir()};
};

TEST_F(WarmKeeperTest, WarmUpLoadsTheVoicesAndStartsOneProcessPerFestivalScript)
{
    // Two voices share a script; an RHVoice voice's script is never used.
    test::write_file(config(), voice("one", "festival", "a.scm") + voice("two", "festival", "a.scm") +
                                   voice("three", "festival", "b.scm") + voice("four", "rhvoice", "c.scm"));
    keeper.warm_up(config(), "three");
    ASSERT_TRUE(eventually([&] { return festival.counts().idle == 2; }));
    EXPECT_EQ(festival.processes_of(dir(), script("a.scm")), 1U);
    EXPECT_EQ(festival.processes_of(dir(), script("b.scm")), 1U);
    EXPECT_EQ(festival.processes_of(dir(), script("c.scm")), 0U);
    ASSERT_TRUE(eventually([&] { return keeper.loaded(); }));
    // Every entry is loaded once, and held although no connection holds it.
    EXPECT_EQ(voices.loads(), 4U);
    EXPECT_EQ(voices.voices(), 4U);
    for (const auto& [key, node] : tree_of(test::read_file(config())))
        voices.acquire(folder.path(), node);
    EXPECT_EQ(voices.loads(), 4U);
}

// The default voice's script is started first: with room for one process only, it is the
// one the pool holds, wherever its entry stands and however its path sorts.
TEST_F(WarmKeeperTest, TheDefaultVoicesScriptIsWarmedFirst)
{
    test::write_file(config(), voice("one", "festival", "a.scm") + voice("two", "festival", "c.scm") +
                                   voice("three", "festival", "b.scm"));
    const struct {
        const char* default_voice;
        const char* script;
    } cases[] = {{"three", "b.scm"}, {"two", "c.scm"}, {"", "a.scm"}};
    for (const auto& [default_voice, expected] : cases) {
        FestivalPool one_process{{.max_processes = 1, .idle_limit = 300ms}};
        WarmKeeper warm{voices, one_process, dir()};
        warm.warm_up(config(), default_voice);
        ASSERT_TRUE(eventually([&] { return one_process.counts().idle == 1; })) << default_voice;
        EXPECT_EQ(one_process.processes_of(dir(), script(expected)), 1U) << default_voice;
        EXPECT_EQ(one_process.counts().processes, 1U) << default_voice;
    }
}

TEST_F(WarmKeeperTest, AChangedConfigurationMovesTheFloorAndTheKeptVoicesAtItsRead)
{
    test::write_file(config(), voice("one", "festival", "a.scm"));
    keeper.warm_up(config(), "");
    ASSERT_TRUE(eventually([&] { return festival.counts().idle == 1 && keeper.loaded(); }));

    // The same configuration read again changes nothing.
    keeper.configuration_read(config(), tree_of(test::read_file(config())));
    EXPECT_TRUE(keeper.loaded());
    EXPECT_EQ(voices.loads(), 1U);

    const std::string edited = voice("one", "festival", "b.scm") + voice("two", "festival", "c.scm");
    keeper.configuration_read(config(), tree_of(edited));
    ASSERT_TRUE(eventually([&] { return festival.processes_of(dir(), script("c.scm")) == 1; }));
    EXPECT_EQ(festival.processes_of(dir(), script("b.scm")), 1U);
    // The process of the script no longer named quits after the idle limit.
    ASSERT_TRUE(eventually([&] { return festival.processes_of(dir(), script("a.scm")) == 0; }));
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(festival.counts().processes, 2U);
    ASSERT_TRUE(eventually([&] { return keeper.loaded(); }));
    // Both new entries are loaded and kept; the first entry's voice is gone.
    EXPECT_EQ(voices.loads(), 3U);
    EXPECT_EQ(voices.voices(), 2U);
}

TEST_F(WarmKeeperTest, AConfigurationThatCannotBeReadWarmsNothing)
{
    keeper.warm_up(config(), "");
    test::write_file(config(), voice("broken", "festival", "a.scm", "data { path \"/nonexistent.htsvoice\" }\n"));
    EXPECT_TRUE(keeper.loaded());
    EXPECT_EQ(festival.counts().processes, 0U);
    // A voice that fails to load is left for its selection to report; its script is warm.
    keeper.warm_up(config(), "");
    ASSERT_TRUE(eventually([&] { return festival.counts().idle == 1 && keeper.loaded(); }));
    EXPECT_EQ(voices.voices(), 0U);
}

} // namespace
} // namespace tts
