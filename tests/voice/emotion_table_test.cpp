/*
 * Checks how the emotion entries of a voice configuration become a table keyed by a start and a
 * finish class, and how a random bits file is unpacked into booleans. The fixture gives every
 * entry test a scratch current directory; a test writes its bits files there, parses info text
 * with voice() and feeds the result to read_emotion_entry(), directly or through read_all(). The
 * current directory belongs to the whole process, so fixture tests cannot share a process with
 * threads that rely on relative paths.
 */
#include "voice/emotion_table.h"

#include <boost/property_tree/info_parser.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace tts {
namespace {

namespace fs = std::filesystem;

TEST(EmotionTable, MapsNamesToClassesIgnoringAsciiCase)
{
    // Names must match whole: the leading space in " neutral" and the longer "neutrality" both
    // give other, so nothing is trimmed or matched by prefix.
    const std::vector<std::pair<std::string, EmotionClass>> cases = {
        {"neutral", EmotionClass::neutral},   {"NEUTRAL", EmotionClass::neutral},
        {"Neutral", EmotionClass::neutral},   {"boredom", EmotionClass::negative},
        {"Negative", EmotionClass::negative}, {"happiness", EmotionClass::positive},
        {"POSITIVE", EmotionClass::positive}, {"", EmotionClass::other},
        {" neutral", EmotionClass::other},    {"neutrality", EmotionClass::other},
        {"joy", EmotionClass::other},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(emotion_class_from_name(name), expected) << '"' << name << '"';
}

// Runs each test in a fresh current directory, where random bits files are looked for.
class EmotionEntries : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The old directory is saved before the change so that TearDown can return to it. The
        // process id in the folder name keeps test processes that run at the same time apart.
        previous_ = fs::current_path();
        directory_ = fs::temp_directory_path() / ("emotion_table_test." + std::to_string(::getpid()));
        fs::create_directories(directory_);
        fs::current_path(directory_);
    }
    void TearDown() override
    {
        // Leaving comes first, as the process would otherwise stand in a directory that no longer
        // exists.
        fs::current_path(previous_);
        fs::remove_all(directory_);
    }
    static void write_file(const std::string& name, const std::string& bytes)
    {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before the caller reads it.
        std::ofstream(name, std::ios::binary) << bytes;
    }
    static ConfigTree voice(const std::string& text)
    {
        std::istringstream input(text);
        ConfigTree tree;
        boost::property_tree::read_info(input, tree);
        return tree;
    }
    static EmotionTable read_all(const ConfigTree& voice_node)
    {
        EmotionTable table;
        // Entries are applied in the order of the text, which decides the winner when two share a
        // key.
        for (const auto& [key, entry] : voice_node)
            if (key == "emotion")
                read_emotion_entry(table, entry);
        return table;
    }

private:
    fs::path previous_;
    fs::path directory_;
};

TEST_F(EmotionEntries, ReadsRandomBitsLeastSignificantFirst)
{
    write_file("bits", std::string("\x01\x80\xA5", 3));
    const std::vector<bool> bits = read_random_bits("bits");
    // 0x01 gives a one and seven zeros, 0x80 seven zeros and a one; these two prove the bit order,
    // since 0xA5 reads the same both ways.
    const std::vector<bool> expected = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1};
    EXPECT_EQ(bits, expected);
    EXPECT_TRUE(read_random_bits("missing").empty());
}

TEST_F(EmotionEntries, StoresValuesWithDefaultsOfOneAndTheBitsFileNamedAsWritten)
{
    // The two names differ only in case. 0x03 gives 1 1 0 0 0 0 0 0 and 0xff eight ones, so the
    // bits show which file was opened on a case-sensitive file system.
    write_file("random.Neutral-HAPPINESS.data", "\x03");
    write_file("random.neutral-happiness.data", "\xff");
    const EmotionTable table = read_all(voice(R"(
        emotion { emo_start Neutral
                  emo_finish HAPPINESS
                  f0_finish -2.5
                  speed_start 0.75 }
        emotion { emo_start boredom
                  emo_finish joy
                  f0_start 1e1x
                  speed_finish 2 })"));
    ASSERT_EQ(table.size(), 2U);
    const EmotionProfile& first = table.at({EmotionClass::neutral, EmotionClass::positive});
    EXPECT_EQ(first.f0_start, 1.0);
    EXPECT_EQ(first.f0_finish, -2.5);
    EXPECT_EQ(first.speed_start, 0.75);
    EXPECT_EQ(first.speed_finish, 1.0);
    EXPECT_EQ(first.random_bits, (std::vector<bool>{1, 1, 0, 0, 0, 0, 0, 0}));
    const EmotionProfile& second = table.at({EmotionClass::negative, EmotionClass::other});
    // "1e1x" is not a number as a whole, so the default of 1 stands instead of the 10 its
    // beginning would give.
    EXPECT_EQ(second.f0_start, 1.0);
    EXPECT_EQ(second.f0_finish, 1.0);
    EXPECT_EQ(second.speed_start, 1.0);
    EXPECT_EQ(second.speed_finish, 2.0);
    EXPECT_TRUE(second.random_bits.empty());
}

TEST_F(EmotionEntries, LaterEntryOfTheSameKeyOverwritesTheRecord)
{
    write_file("random.boredom-neutral.data", "\xff\xff");
    EmotionTable table = read_all(voice("emotion { emo_start boredom\n emo_finish neutral\n f0_start 3 }"));
    // "boredom" and "negative" are the same class, so this entry hits the existing key. The record
    // is replaced, not merged: f0_start falls from 3 to 1, and the bits go because no file carries
    // the names as spelled here.
    read_emotion_entry(table, voice("emo_start negative\n emo_finish Neutral\n speed_start 2"));
    ASSERT_EQ(table.size(), 1U);
    const EmotionProfile& profile = table.at({EmotionClass::negative, EmotionClass::neutral});
    EXPECT_EQ(profile.f0_start, 1.0);
    EXPECT_EQ(profile.speed_start, 2.0);
    EXPECT_TRUE(profile.random_bits.empty());
}

TEST_F(EmotionEntries, EntryWithoutStartOrFinishNameFails)
{
    EmotionTable table;
    EXPECT_THROW(read_emotion_entry(table, voice("emo_start neutral")), boost::property_tree::ptree_bad_path);
    EXPECT_THROW(read_emotion_entry(table, voice("emo_finish neutral")), boost::property_tree::ptree_bad_path);
    // Neither failed entry may leave a partly filled record behind.
    EXPECT_TRUE(table.empty());
}

} // namespace
} // namespace tts
