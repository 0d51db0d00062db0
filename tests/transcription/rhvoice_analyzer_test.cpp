#include "transcription/rhvoice_analyzer.h"
#include "support/test_data.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tts {
namespace {

namespace fs = std::filesystem;

const fs::path rhvoice_data = fs::path(TTS_SHARED_DIR) / "rhvoice";

using test::lines_of;

// The current phone of each label: in "a^b-c+d=e@..." it is c.
std::vector<std::string> phones_of(const std::string& labels)
{
    std::vector<std::string> phones;
    for (const std::string& line : lines_of(labels)) {
        const std::size_t start = line.find('-') + 1;
        phones.push_back(line.substr(start, line.find('+', start) - start));
    }
    return phones;
}

// The phones of "Привет, мир." in the Russian data.
const std::vector<std::string> privet_mir_phones = {"pau", "p", "rr", "i0", "vv", "e", "t",
                                                    "pau", "mm", "i", "r", "pau"};

// Makes a fresh folder the current directory for the test's lifetime; the analyzer finds
// "rh-data" and "rh-config" there, as the server finds them in its working directory.
class WorkingDirectory {
public:
    WorkingDirectory() : previous_(fs::current_path()) { fs::current_path(directory_.path()); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;
    ~WorkingDirectory() { fs::current_path(previous_); }

    // Links "rh-data" and "rh-config" to one language's data folder.
    void use_language(const std::string& language) const
    {
        link_data(language);
        fs::create_directory_symlink(rhvoice_data / language / "rh-config", "rh-config");
    }
    void link_data(const std::string& language) const
    {
        fs::create_directory_symlink(rhvoice_data / language / "rh-data", "rh-data");
    }
    // One "rh-data" holding the languages and voices of every folder of `languages`.
    void use_languages(const std::vector<std::string>& languages) const
    {
        for (const std::string& language : languages)
            for (const char* kind : {"languages", "voices"}) {
                fs::create_directories(fs::path("rh-data") / kind);
                for (const fs::directory_entry& entry :
                     fs::directory_iterator(rhvoice_data / language / "rh-data" / kind))
                    fs::create_directory_symlink(entry.path(), fs::path("rh-data") / kind / entry.path().filename());
            }
        fs::create_directory_symlink(rhvoice_data / languages.front() / "rh-config", "rh-config");
    }

private:
    fs::path previous_;
    test::TempDir directory_;
};

class RhvoiceAnalyzerTest : public ::testing::Test {
protected:
    WorkingDirectory directory;
    RhvoiceAnalyzer analyzer;
};

// Labels made once by the English data's label generator; they change only when the
// analysis does.
TEST_F(RhvoiceAnalyzerTest, HelloWorldGivesTheRecordedLabels)
{
    directory.use_language("en");
    const std::string labels = analyzer.labels("Hello world.", "");
    EXPECT_EQ(labels, test::read_file(test::fixture_file("hello_world_rhvoice.lab")));
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.back(), '\n');
}

TEST_F(RhvoiceAnalyzerTest, SentencesFollowEachOtherInOneSequence)
{
    directory.use_language("en");
    const std::string first = analyzer.labels("Hello world.", "");
    const std::string second = analyzer.labels("Good night, moon.", "");
    const std::string both = analyzer.labels("Hello world. Good night, moon.", "");
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(both, first + second);
}

// Each label is given the blank-separated token of the text its word came from, -1 for
// a pause: every word a token expands to (a number said as several words), and a token
// behind blanks of several kinds, keep their token's index.
TEST_F(RhvoiceAnalyzerTest, EachLabelKnowsTheTokenOfTheTextItWasSaidFor)
{
    directory.use_language("en");
    struct Case {
        std::string text;
        // Per token of the text: its phones, in order (pauses between them aside).
        std::vector<std::vector<std::string>> token_phones;
    };
    const std::vector<Case> cases = {
        {"Hello world.", {{"hh", "ax", "l", "ow"}, {"w", "er", "l", "d"}}},
        {"Call  21\tnow.", {{"k", "ao", "l"}, {"t", "w", "eh", "n", "t", "iy", "w", "ah", "n"}, {"n", "aw"}}},
        {"Hello world. Good night.", {{"hh", "ax", "l", "ow"}, {"w", "er", "l", "d"}, {"g", "uh", "d"}, {"n", "ay", "t"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const RhvoiceAnalyzer::Analysis analysis = analyzer.analyse(c.text, "");
        EXPECT_EQ(analysis.labels, analyzer.labels(c.text, ""));
        const std::vector<std::string> phones = phones_of(analysis.labels);
        ASSERT_EQ(analysis.segment_tokens.size(), phones.size());
        std::vector<std::vector<std::string>> by_token(c.token_phones.size());
        for (std::size_t label = 0; label < phones.size(); ++label) {
            const int token = analysis.segment_tokens[label];
            if (token < 0) {
                EXPECT_EQ(phones[label], "pau") << label;
                continue;
            }
            ASSERT_LT(static_cast<std::size_t>(token), by_token.size());
            by_token[static_cast<std::size_t>(token)].push_back(phones[label]);
        }
        EXPECT_EQ(by_token, c.token_phones);
    }
}

TEST_F(RhvoiceAnalyzerTest, RussianTextIsLabelledWithRussianData)
{
    directory.use_language("ru");
    EXPECT_EQ(phones_of(analyzer.labels("Привет, мир.", "")), privet_mir_phones);
}

// With English and Russian data in one folder, each call is analysed in the language it
// names, by its two- or three-letter code in any case, whatever the engine's order.
TEST_F(RhvoiceAnalyzerTest, EachCallIsAnalysedInTheLanguageItNames)
{
    directory.use_languages({"en", "ru"});
    const std::string hello = test::read_file(test::fixture_file("hello_world_rhvoice.lab"));
    for (const std::string code : {"en", "eng", "EN"})
        EXPECT_EQ(analyzer.labels("Hello world.", code), hello) << code;
    for (const std::string code : {"ru", "rus", "Ru"})
        EXPECT_EQ(phones_of(analyzer.labels("Привет, мир.", code)), privet_mir_phones) << code;
    // Alternating calls share the engine without one language leaking into the other.
    EXPECT_EQ(analyzer.labels("Hello world.", "en"), hello);
    EXPECT_NE(analyzer.labels("Hello world.", "ru"), hello);
}

// A code no voice speaks, or none where the voices speak several languages, is refused
// before any text is read, saying what there is; one language needs no code.
TEST_F(RhvoiceAnalyzerTest, ALanguageNoVoiceSpeaksIsRefused)
{
    directory.use_languages({"en", "ru"});
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "RHVoice voices speak English, Russian: the voice's locale must choose one"},
        {"de", "No RHVoice voice speaks the language \"de\" (they speak English, Russian)"},
        {"e", "No RHVoice voice speaks the language \"e\" (they speak English, Russian)"},
    };
    for (const auto& [code, message] : cases) {
        for (const bool check : {true, false}) {
            try {
                if (check)
                    analyzer.check_language(code);
                else
                    analyzer.labels("Hello world.", code);
                ADD_FAILURE() << '"' << code << "\" was accepted";
            } catch (const std::runtime_error& error) {
                EXPECT_EQ(error.what(), message);
            }
        }
    }
    EXPECT_NO_THROW(analyzer.check_language("ru"));

    RhvoiceAnalyzer english_only;
    WorkingDirectory english_directory;
    english_directory.use_language("en");
    EXPECT_NO_THROW(english_only.check_language(""));
    EXPECT_NO_THROW(english_only.check_language("en"));
    EXPECT_THROW(english_only.check_language("ru"), std::runtime_error);
}

// Nothing to say is an empty sequence, not an error; line ends only separate sentences.
TEST_F(RhvoiceAnalyzerTest, BlankTextGivesNoLabels)
{
    directory.use_language("en");
    const std::string hello = analyzer.labels("Hello world.", "");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""}, {" ", ""}, {" \n ", ""}, {"\nHello world.\n", hello},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(analyzer.labels(text, ""), expected) << '"' << text << '"';
}

// Once made, the engine is kept: with the data taken away, a second request still gets
// the same labels from the engine made by the first.
TEST_F(RhvoiceAnalyzerTest, EngineIsCreatedOnce)
{
    directory.use_language("en");
    const std::string first = analyzer.labels("Hello world.", "");
    fs::remove("rh-data");
    EXPECT_EQ(analyzer.labels("Hello world.", ""), first);

    RhvoiceAnalyzer fresh;
    EXPECT_ANY_THROW(fresh.labels("Hello world.", ""));
}

// A failed creation leaves no engine behind: the next request tries again and succeeds
// once the data is there. The library's own message reaches the caller.
TEST_F(RhvoiceAnalyzerTest, FailedCreationIsRetriedOnTheNextRequest)
{
    fs::create_directory_symlink(rhvoice_data / "en" / "rh-config", "rh-config");
    fs::create_directory("rh-data");
    try {
        analyzer.labels("Hello world.", "");
        FAIL() << "a data directory without languages was accepted";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "No language resources are available");
    }
    fs::remove("rh-data");
    directory.link_data("en");
    EXPECT_EQ(analyzer.labels("Hello world.", ""),
              test::read_file(test::fixture_file("hello_world_rhvoice.lab")));
}

// RHVoice's core library exports a modified hts_engine under hts_engine's own names, and
// the first library in the program's load order serves every call by those names: the
// server must load hts_engine before RHVoice. The dynamic loader lists that order when
// asked to trace a program instead of running it.
TEST(RhvoiceLinking, ServerLoadsHtsEngineBeforeRhvoice)
{
    const std::string command = std::string("LD_TRACE_LOADED_OBJECTS=1 '") + TTS_SERVER_PATH + "'";
    const std::unique_ptr<FILE, int (*)(FILE*)> trace(::popen(command.c_str(), "re"), ::pclose);
    ASSERT_NE(trace, nullptr);
    std::string loaded;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), trace.get()))
        loaded += buffer.data();

    const std::size_t hts_engine = loaded.find("libHTSEngine.so");
    const std::size_t rhvoice = loaded.find("libRHVoice_core.so");
    ASSERT_NE(hts_engine, std::string::npos) << loaded;
    ASSERT_NE(rhvoice, std::string::npos) << loaded;
    EXPECT_LT(hts_engine, rhvoice) << loaded;
}

} // namespace
} // namespace tts
