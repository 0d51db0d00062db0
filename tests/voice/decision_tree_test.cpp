/*
 * Checks the reading of HTS decision trees, from wildcard patterns through question and tree
 * sections to the walk from a label to a leaf number, and then the global variance switch that is
 * loaded from such a text. A parsed section keeps questions and trees apart, so each walk is
 * handed the section's questions along with the label. Malformed text must end in an exception,
 * not in a tree that gives wrong leaves. The switch tests read real files, which TempFile writes
 * and removes.
 */
#include "voice/decision_tree.h"
#include "voice/gv_switch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <unistd.h>

namespace tts {
namespace {

TEST(ContextPatternMatch, MatchesWholeLabelsWithStarAndQuestionMark)
{
    struct Case {
        const char* label;
        const char* pattern;
        bool expected;
    };
    const Case cases[] = {
        {"x^pau-hh+ax=l", "*-hh+*", true},    // the substring shape
        {"x^pau-hh+ax=l", "*-hh+", false},    // must reach the end of the label
        {"x^pau-hh+ax=l", "x^pau-hh*", true}, // anchored at the start
        {"x^pau-hh+ax=l", "pau-hh*", false},
        {"a-b+c", "?-b+?", true},
        {"a-b+c",
         "?"
         "?-b+c",
         false}, // two characters where there is one
        {"ab", "a?b", false},
        {"", "*", true},
        {"", "?", false},
        {"", "", true},
        {"abc", "a*b*c", true},
        {"ac", "a*?c", false},
        {"aXbXc", "*X*c", true}, // a star must give back characters it took
        {"aXbXd", "*X*c", false},
        {"*", "?", true},
        {"abc", "abd", false},
        {"/A:1_2/B:3", "*/A:?_2*", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(context_pattern_match(c.label, c.pattern), c.expected)
            << "label \"" << c.label << "\" pattern \"" << c.pattern << "\"";
}

// Two questions and a three-node tree; leaves are numbered after the index in their name.
constexpr const char* three_node_tree = R"(QS C-pau { "*-pau+*","*-sil+*" }
QS R-Vowel { "*+a=*",'*+o=*' }
QS Odd,Name { *-x+* }
QS Glued { *-x+*,*-y+* }

{*}[2]
{
   0 C-pau      -1          "s2_7"
  -1 R-Vowel    "s2_12"     -2
  -2 Odd,Name   "s2_3"      "s2_1"
}
)";

TEST(DecisionTree, ParsesAndWalksNoAndYesBranches)
{
    const TreeSection section = parse_tree_section(three_node_tree, "tree");
    ASSERT_EQ(section.questions.size(), 4u);
    EXPECT_EQ(section.questions[1].patterns, (std::vector<std::string>{"*+a=*", "*+o=*"}));
    // Tokens end at blanks only: a comma inside an unquoted token stays part of it.
    EXPECT_EQ(section.questions[2].name, "Odd,Name");
    EXPECT_EQ(section.questions[2].patterns, (std::vector<std::string>{"*-x+*"}));
    EXPECT_EQ(section.questions[3].patterns, (std::vector<std::string>{"*-x+*,*-y+*"}));
    ASSERT_EQ(section.trees.size(), 1u);
    const DecisionTree& tree = section.trees[0];
    EXPECT_EQ(tree.state(), 2u);
    EXPECT_TRUE(tree.selects_every_label());
    // The largest of the leaf numbers 7, 12, 3 and 1.
    EXPECT_EQ(tree.max_leaf_index(), 12u);

    // Root: C-pau NO -> -1, YES -> 7; -1: R-Vowel NO -> 12, YES -> -2; -2: NO -> 3, YES -> 1.
    struct Case {
        const char* label;
        std::size_t leaf;
    };
    // In a node's line the NO branch comes before the YES branch. "a^b-x+o=d" is no pause, so it
    // goes to -1; "*+o=*" matches and leads to -2; "*-x+*" matches and gives leaf 1. With k and a
    // in place of x and o, the last question fails and the leaf is 3.
    const Case cases[] = {
        {"a^b-pau+c=d", 7},
        {"a^b-k+e=d", 12},
        {"a^b-x+o=d", 1},
        {"a^b-k+a=d", 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tree.leaf_index(c.label, section.questions), c.leaf) << c.label;
}

TEST(DecisionTree, ReadsHeadersOfSeveralTreesAndSingleLeafTrees)
{
    // A tree without a braced body is a single leaf, whose name may stand in double quotes, single
    // quotes or none. The index is the number at the end of the name: "lpf_s3_4" gives 4, not 3.
    const TreeSection section = parse_tree_section("{*}[2]\n   \"lpf_s2_1\"\n{(*-a+*,*-b+*)}[3]\n  lpf_s3_4\n"
                                                   "{*-c+*}[4]\n'x_9'\n",
                                                   "tree");
    ASSERT_EQ(section.trees.size(), 3u);
    EXPECT_EQ(section.trees[1].state(), 3u);
    EXPECT_EQ(section.trees[1].header_patterns(), (std::vector<std::string>{"*-a+*", "*-b+*"}));
    EXPECT_TRUE(section.trees[1].selects("q-b+r"));
    EXPECT_FALSE(section.trees[1].selects("q-c+r"));
    EXPECT_FALSE(section.trees[1].selects_every_label());
    EXPECT_EQ(section.trees[1].leaf_index("q-b+r", section.questions), 4u);
    // leaf_index does not look at the header: the empty label does not match "*-c+*" and still
    // gets leaf 9. Callers that need the header respected must ask selects first.
    EXPECT_EQ(section.trees[2].leaf_index("", section.questions), 9u);
}

TEST(DecisionTree, RejectsWhatTheLibraryWouldMisreadOrCrashOn)
{
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    };
    const std::string question = "QS C-a { \"*-a+*\" }\n";
    // The order of lines matters: a question must be defined before a tree uses it, and a node's
    // line must come after the branch that names the node. A node can be named by one branch only,
    // so "-1 -1" in one line is refused, and a second line for node 0 finds no node waiting. With
    // CRLF line ends, the brace followed by a carriage return no longer counts as the closing one.
    const Case cases[] = {
        {"unknown question", question + "{*}[2]\n{\n 0 C-b \"x_1\" \"x_2\"\n}\n", "cannot find question C-b"},
        {"question defined after use", "{*}[2]\n{\n 0 C-a \"x_1\" \"x_2\"\n}\n" + question,
         "cannot find question C-a"},
        {"line for an undeclared node",
         question + "{*}[2]\n{\n 0 C-a \"x_1\" -1\n -2 C-a \"x_1\" \"x_2\"\n}\n", "cannot find node -2"},
        {"node declared twice", question + "{*}[2]\n{\n 0 C-a -1 -1\n -1 C-a \"x_1\" \"x_2\"\n}\n",
         "is not a new node number"},
        {"node without a line", question + "{*}[2]\n{\n 0 C-a \"x_1\" -1\n}\n", "node -1 has no line"},
        {"root line twice", question + "{*}[2]\n{\n 0 C-a \"x_1\" \"x_2\"\n 0 C-a \"x_1\" \"x_2\"\n}\n",
         "cannot find node 0"},
        {"empty tree body", question + "{*}[2]\n{\n}\n", "node 0 has no line"},
        {"leaf without index", question + "{*}[2]\n\"leaf\"\n", "has no pdf index"},
        {"leaf index 0", question + "{*}[2]\n\"leaf_0\"\n", "has no pdf index"},
        {"unterminated quote", "QS C-a { \"*-a+*", "quote is not closed"},
        {"missing brace in question", "QS C-a \"*-a+*\" }\n", "'{' expected"},
        {"blank instead of comma", "QS C-a { \"*-a+*\" \"*-b+*\" }\n", "',' or '}' expected"},
        {"CRLF line ends", "QS C-a { \"*-a+*\" }\r\n{*}[2]\r\n\"x_1\"\r\n", "',' or '}' expected"},
        {"tree header without braces", "[2]\n\"x_1\"\n", "not of the form {patterns}[state]"},
        {"stray token", question + "hello\n", "unexpected token"},
        {"tree not closed", question + "{*}[2]\n{\n 0 C-a \"x_1\" \"x_2\"\n", "the text ends inside tree 1"},
        {"overlong token", "QS " + std::string(1100, 'q') + " { \"a\" }\n", "longer than 1023 bytes"},
    };
    for (const Case& c : cases) {
        try {
            parse_tree_section(c.text, "tree-x.inf");
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
                << c.name << ": " << error.what();
            EXPECT_TRUE(std::string(error.what()).starts_with("tree-x.inf: ")) << c.name;
        }
    }
}

TEST(DecisionTree, InMemoryTokenizerCutsAnUnquotedTokenAtTheEnd)
{
    // The library's in-memory reader drops the last byte of such a token.
    EXPECT_THROW(parse_tree_section("{*}[2]\nleaf_1", "section"), std::runtime_error);
    // The cut can pass unnoticed: "leaf_1" becomes "leaf_" and is refused, but "leaf_123" becomes
    // "leaf_12" and gives the wrong leaf 12. With a final line feed added, the number stays 123.
    const TreeSection cut = parse_tree_section("{*}[2]\nleaf_123", "section");
    EXPECT_EQ(cut.trees.at(0).leaf_index("", cut.questions), 12u);
    const TreeSection whole = parse_tree_section(with_final_line_feed("{*}[2]\nleaf_123"), "section");
    EXPECT_EQ(whole.trees.at(0).leaf_index("", whole.questions), 123u);
}

// A file that exists as long as its object. The process id in the name keeps test programs running
// side by side apart, and the counter does the same for several files within one program.
class TempFile {
public:
    explicit TempFile(const std::string& text)
        : path_(std::filesystem::temp_directory_path() /
                ("gv-switch-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++) + ".inf"))
    {
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // it, so the text is on disk before a test loads it.
        std::ofstream(path_, std::ios::binary) << text;
    }
    ~TempFile() { std::filesystem::remove(path_); }
    std::string path() const { return path_.string(); }

private:
    static inline int counter_ = 0;
    std::filesystem::path path_;
};

TEST(GvSwitch, SwitchesGlobalVarianceOffWhereTheLeafIndexIsOne)
{
    // The layout HTS training writes: NO -> index 2 (on), YES -> index 1 (off).
    const TempFile hts_switch("QS gv-switch { \"*-sil+*\",\"*-pau+*\" }\n{*}[2]\n{\n"
                              "   0 gv-switch \"gv-switch_2\" \"gv-switch_1\"\n}\n");
    const GvSwitch gv = GvSwitch::load(hts_switch.path());
    EXPECT_FALSE(gv.gv_on("x^x-pau+hh=ax@x_x"));
    EXPECT_FALSE(gv.gv_on("ax^l-sil+w=er"));
    EXPECT_TRUE(gv.gv_on("x^pau-hh+ax=l@1_2"));
    // Both patterns need a "+" after the phone, so this label matches neither and takes the NO
    // branch to index 2.
    EXPECT_TRUE(gv.gv_on("pau-sil"));

    // Several trees: the first whose header selects the label decides; the state number
    // does not matter. Ends without a line feed, as a file may.
    const TempFile two_trees("QS C-a { \"*-a+*\" }\n{*-b+*}[4]\n\"s_1\"\n{*}[2]\n{\n 0 C-a s_1 s_2\n}");
    // The first tree takes "q-b+r" and is a single leaf with index 1: off. The other two labels
    // fall to the second tree, where "q-a+r" answers YES and gets index 2, and "q-c+r" answers NO
    // and gets index 1. Here YES means on, the reverse of the file above, so the leaf index
    // decides and not the branch.
    const GvSwitch second = GvSwitch::load(two_trees.path());
    EXPECT_FALSE(second.gv_on("q-b+r"));
    EXPECT_TRUE(second.gv_on("q-a+r"));
    EXPECT_FALSE(second.gv_on("q-c+r"));
}

TEST(GvSwitch, ReportsMissingAndMalformedFiles)
{
    const std::string missing = (std::filesystem::temp_directory_path() / "no-such-gv-switch.inf").string();
    try {
        GvSwitch::load(missing);
        ADD_FAILURE() << "missing file accepted";
    } catch (const std::runtime_error& error) {
        // The whole message is compared, including the line feed at its end.
        EXPECT_EQ(std::string(error.what()), "HTS_fopen: Cannot open " + missing + ".\n");
    }
    const TempFile no_tree("QS gv-switch { \"*-pau+*\" }\n");
    EXPECT_THROW(GvSwitch::load(no_tree.path()), std::runtime_error);
    // The only header selects labels with "-a+", which would leave other labels without a tree to
    // decide them. Loading refuses such a file, so the gap does not first show up when a label is
    // looked up.
    const TempFile partial_cover("QS q { \"*\" }\n{*-a+*}[2]\n\"s_1\"\n");
    EXPECT_THROW(GvSwitch::load(partial_cover.path()), std::runtime_error);
    const TempFile unknown_question("{*}[2]\n{\n 0 nowhere s_1 s_2\n}\n");
    EXPECT_THROW(GvSwitch::load(unknown_question.path()), std::runtime_error);
}

} // namespace
} // namespace tts
