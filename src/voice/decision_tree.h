#pragma once
// Context-dependent decision trees in the hts_engine text format, as found in tree
// files of 1.0x voices, in the tree sections of .htsvoice files and in the
// global-variance switch file:
//
//   QS <name> { "<pattern>","<pattern>",... }       a question: a list of label patterns
//   {<pattern>,...}[<state>]                        a tree header
//   {                                               a tree body: one line per node,
//      0 <question> <NO-child> <YES-child>          the root first; a child is a node
//     -1 <question> <NO-child> <YES-child>          number or a leaf "<name>_<index>"
//   }
//
// A tree may also be a single leaf right after its header. Tokens are read the way the
// library reads them (separators are space and line feed only; quotes group), and a
// section is accepted only when the library would build exactly the trees parsed here,
// without crashing or reading outside its tables.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tts {

// Whole-string match: '*' matches any run of characters (also none), '?' exactly one.
bool context_pattern_match(std::string_view label, std::string_view pattern);

struct ContextQuestion {
    std::string name;
    std::vector<std::string> patterns;

    bool matches(std::string_view label) const;
};

class DecisionTree {
public:
    // A child slot: a leaf's pdf index (>= 1), or an internal node (an index into nodes_).
    struct Child {
        bool is_leaf = true;
        std::size_t value = 0;
    };
    struct Node {
        std::size_t question = 0; // index into the section's questions
        Child no;
        Child yes;
    };

    DecisionTree(std::size_t state, std::vector<std::string> header_patterns, Child root,
                 std::vector<Node> nodes);

    std::size_t state() const { return state_; }
    const std::vector<std::string>& header_patterns() const { return header_patterns_; }

    // Whether the header selects this tree for the label.
    bool selects(std::string_view label) const;
    // Whether the header selects every label (one of its patterns is made of '*' only).
    bool selects_every_label() const;

    // The leaf index the label reaches; `questions` are those of the tree's section.
    std::size_t leaf_index(std::string_view label, const std::vector<ContextQuestion>& questions) const;
    // The largest leaf index in the tree.
    std::size_t max_leaf_index() const;

private:
    std::size_t state_;
    std::vector<std::string> header_patterns_;
    Child root_;
    std::vector<Node> nodes_;
};

struct TreeSection {
    std::vector<ContextQuestion> questions;
    std::vector<DecisionTree> trees;
};

// Parses a tree file or section. `source` names it in error messages. A token that
// reaches the very end of `text` is cut short by the library's in-memory reader, so a
// text read from a file should end with a line feed (see with_final_line_feed).
// Throws std::runtime_error on anything the library would reject, misread or crash on.
TreeSection parse_tree_section(std::string_view text, std::string_view source);

// `text` with a line feed appended unless it is empty or already ends with one.
std::string with_final_line_feed(std::string text);

} // namespace tts
