/*
 * Checks when VoiceCache loads a voice, when it hands out one it already has, and when it lets one
 * go. The tests copy the slt voice into a temporary folder, where they can rewrite or remove it,
 * and parse a configuration entry that points at the copy. They compare the shared pointers
 * acquire() returns and read loads() and voices() to tell reuse from a fresh load. The load count
 * runs on through a cache's life, so an expected number includes the earlier loads of the same
 * test.
 */
#include "pools/voice_cache.h"
#include "support/test_data.h"

#include "speech/synthesizer.h"
#include "support/temp_dir.h"

#include <boost/property_tree/info_parser.hpp>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace tts {
namespace {

namespace fs = std::filesystem;

const fs::path slt_voice = test::slt_voice_file;

// Parses `text` in Boost's INFO format; read_info() throws on malformed text, so a mistyped entry
// fails its test instead of giving a partial tree.
ConfigTree voice_node(const std::string& text)
{
    std::istringstream input(text);
    ConfigTree tree;
    boost::property_tree::read_info(input, tree);
    return tree;
}

std::string fixture_labels()
{
    std::ifstream input(test::fixture_file("hello_world_slt.lab"), std::ios::binary);
    return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
}

// A copy of the slt voice in a folder of its own, so that the test can edit it.
class VoiceCacheTest : public testing::Test {
protected:
    void SetUp() override { fs::copy_file(slt_voice, voice_file); }

    // `more` goes after the data block, at the top level. Every call builds a new tree, so a reuse
    // shows that the cache goes by an entry's contents and not by the object passed in.
    ConfigTree entry(const std::string& more = "") const
    {
        return voice_node("name slt\n data { path \"" + voice_file.string() + "\" }\n" + more);
    }

    // `folder` must come before `voice_file`, whose initializer reads its path.
    test::TempDir folder;
    const fs::path voice_file = folder.path() / "slt.htsvoice";
    VoiceCache cache;
};

TEST_F(VoiceCacheTest, FiftyConcurrentSelectionsLoadTheVoiceOnce)
{
    // The vector has its full size before the threads start, so each thread writes an element of
    // its own and needs no lock.
    std::vector<std::shared_ptr<const Voice>> voices(50);
    {
        // The jthreads join at the end of this block, so all 50 results are in place before they
        // are compared.
        std::vector<std::jthread> threads;
        for (auto& voice : voices)
            threads.emplace_back([&] { voice = cache.acquire(folder.path(), entry()); });
    }
    EXPECT_EQ(cache.loads(), 1U);
    EXPECT_EQ(std::set<std::shared_ptr<const Voice>>(voices.begin(), voices.end()).size(), 1U);
    EXPECT_EQ(cache.voices(), 1U);
}

TEST_F(VoiceCacheTest, AnEditedVoiceFileOrEntryLoadsAgainWhileEarlierHoldersKeepTheirs)
{
    const auto first = cache.acquire(folder.path(), entry());
    Synthesizer earlier(first);
    const auto expected = earlier.synthesize_labels(fixture_labels(), "").samples;

    // The same bytes written anew: another inode and modification time.
    const fs::path replacement = folder.path() / "replacement";
    // copy_file() throws when its target exists, so the new file is made beside the old one and
    // renamed over it.
    fs::copy_file(slt_voice, replacement);
    fs::rename(replacement, voice_file);
    const auto second = cache.acquire(folder.path(), entry());
    EXPECT_NE(second, first);
    EXPECT_EQ(cache.loads(), 2U);

    const auto third = cache.acquire(folder.path(), entry("parameters { fperiod 80 }"));
    EXPECT_NE(third, second);
    EXPECT_EQ(cache.loads(), 3U);
    // The unedited entry finds `second` again: loading the variant with another fperiod did not
    // displace it.
    EXPECT_EQ(cache.acquire(folder.path(), entry()), second);
    EXPECT_EQ(cache.loads(), 3U);

    // The voice file is gone now; the earlier holder still speaks with its own copy.
    fs::remove(voice_file);
    EXPECT_EQ(earlier.synthesize_labels(fixture_labels(), "").samples, expected);
}

TEST_F(VoiceCacheTest, AnEditedRandomBitsFileLoadsAgain)
{
    // The bits file has a relative name, so the process's working directory moves to the test's
    // folder and back again before the checks.
    const auto previous = fs::current_path();
    fs::current_path(folder.path());
    const ConfigTree with_emotion = entry("emotion { emo_start neutral\n emo_finish neutral }");
    test::write_file("random.neutral-neutral.data", "\x01");
    const auto first = cache.acquire(folder.path(), with_emotion);
    test::write_file("random.neutral-neutral.data", "\x01\x02");
    const auto second = cache.acquire(folder.path(), with_emotion);
    fs::current_path(previous);
    EXPECT_NE(first, second);
    // Each byte gives eight bits, so the two bytes now in the file make 16.
    EXPECT_EQ(second->emotions().begin()->second.random_bits.size(), 16U);
}

TEST_F(VoiceCacheTest, ARandomBitsFileRewrittenInPlaceWithTheSameSizeLoadsAgain)
{
    // What "tts-server -rf" does to an existing file: same inode, same size, other bytes,
    // a later modification time.
    const auto previous = fs::current_path();
    fs::current_path(folder.path());
    const ConfigTree with_emotion = entry("emotion { emo_start neutral\n emo_finish neutral }");
    const fs::path bits = "random.neutral-neutral.data";
    test::write_file(bits, "\x01");
    const auto first = cache.acquire(folder.path(), with_emotion);
    struct stat before {};
    ASSERT_EQ(::stat(bits.c_str(), &before), 0);
    // Two writes in quick succession may get the same timestamp; moving the time on by two seconds
    // makes the difference certain.
    const auto written = fs::last_write_time(bits);
    test::write_file(bits, "\x02");
    fs::last_write_time(bits, written + std::chrono::seconds(2));
    struct stat after {};
    ASSERT_EQ(::stat(bits.c_str(), &after), 0);
    ASSERT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(fs::file_size(bits), 1U);
    const auto second = cache.acquire(folder.path(), with_emotion);
    fs::current_path(previous);
    EXPECT_NE(first, second);
    const std::vector<bool>& new_bits = second->emotions().begin()->second.random_bits;
    ASSERT_EQ(new_bits.size(), 8U);
    // Bits are taken lowest first: 0x02 gives false, true, where the earlier 0x01 would give true,
    // false.
    EXPECT_FALSE(new_bits[0]);
    EXPECT_TRUE(new_bits[1]);
}

TEST_F(VoiceCacheTest, AFailedLoadIsNotRememberedAndNothingOfItReachesTheNextLoad)
{
    // The entry names a voice file that does not exist until the copy below, so the same entry
    // first fails and then loads.
    const ConfigTree broken = voice_node("data { path \"" + (folder.path() / "later.htsvoice").string() +
                                         "\" }\n emotion { emo_start neutral\n emo_finish neutral\n speed_start 2 }");
    EXPECT_THROW(cache.acquire(folder.path(), broken), std::invalid_argument);
    fs::copy_file(slt_voice, folder.path() / "later.htsvoice");
    const auto loaded = cache.acquire(folder.path(), broken);
    // The failed attempt counts as a load too, but leaves no voice behind.
    EXPECT_EQ(cache.loads(), 2U);
    EXPECT_EQ(cache.voices(), 1U);
    EXPECT_EQ(cache.acquire(folder.path(), entry())->emotions().size(), 0U);
}

TEST_F(VoiceCacheTest, VoicesNoConnectionHoldsAreReleasedBeyondTheKeptOnes)
{
    VoiceCache small(1);
    auto first = small.acquire(folder.path(), entry());
    const std::weak_ptr<const Voice> watch = first;
    first.reset();
    EXPECT_FALSE(watch.expired()) << "the most recently used voice stays loaded";
    // The result is dropped at once, yet this voice is now the most recent and takes the only kept
    // place.
    small.acquire(folder.path(), entry("parameters { fperiod 80 }"));
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(small.voices(), 1U);
}

TEST_F(VoiceCacheTest, ConfiguredVoicesStayLoadedWhileUnchangedAndTheirNewLoadReplacesThem)
{
    // With no places for recently used voices, only keep_configured() can hold one that nobody
    // else does.
    VoiceCache nothing_kept(0);
    const ConfigTree configured = entry();
    nothing_kept.keep_configured(folder.path(), {configured});
    const std::weak_ptr<const Voice> first = nothing_kept.acquire(folder.path(), configured);
    EXPECT_FALSE(first.expired()) << "a configured voice stays loaded while no connection holds it";
    const std::weak_ptr<const Voice> other = nothing_kept.acquire(folder.path(), entry("parameters { fperiod 80 }"));
    EXPECT_TRUE(other.expired()) << "a voice the configuration does not name goes";
    EXPECT_EQ(nothing_kept.acquire(folder.path(), configured), first.lock());
    EXPECT_EQ(nothing_kept.loads(), 2U);

    // The voice file written anew: the next selection loads it, and the earlier load goes.
    const fs::path replacement = folder.path() / "replacement";
    fs::copy_file(slt_voice, replacement);
    fs::rename(replacement, voice_file);
    const std::weak_ptr<const Voice> second = nothing_kept.acquire(folder.path(), configured);
    EXPECT_EQ(nothing_kept.loads(), 3U);
    EXPECT_TRUE(first.expired());
    EXPECT_FALSE(second.expired());

    // A configuration that no longer names the entry lets it go.
    nothing_kept.keep_configured(folder.path(), {entry("parameters { fperiod 80 }")});
    // The call itself releases the voice, without waiting for another acquire(), and does not load
    // the newly named entry.
    EXPECT_TRUE(second.expired());
    EXPECT_EQ(nothing_kept.voices(), 0U);
}

} // namespace
} // namespace tts
