/*
 * Parses a section of questions and decision trees into memory, then walks the trees to turn a
 * label into a leaf number. The tokenizer cuts the text, the section parser builds questions and
 * trees from its tokens, and malformed input ends in an exception that starts with the source
 * name. Trees refer to questions by their position in the section's list, so a question has to
 * come before the trees that use it, and lookups need that same list. Header patterns and
 * questions share one wildcard matcher.
 */
#include "voice/decision_tree.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

namespace tts {
namespace {

// The library reads every token into a 1024-byte buffer without a bounds check.
constexpr std::size_t max_token_length = 1023;
// Larger leaf or state numbers cannot be meant; the library keeps them in an int.
constexpr std::size_t max_number = std::numeric_limits<int>::max();

[[noreturn]] void fail(std::string_view source, const std::string& what)
{
    throw std::runtime_error(std::string(source) + ": " + what);
}

// The library's pattern tokenizer over an in-memory section: tokens are separated by
// spaces and line feeds; a token opened by a quote runs to the closing quote (which is
// dropped); a token starting with ',' is ",". An unquoted token that runs into the end of
// the text loses its last character, as it does in the library.
class PatternTokenizer {
public:
    PatternTokenizer(std::string_view text, std::string_view source) : text_(text), source_(source) {}

    // Gives nothing when only separators are left or the text ends right after an opening quote.
    // Each call consumes the separator or closing quote that ended its token, so the next call
    // starts just past it.
    std::optional<std::string> next()
    {
        if (at_end())
            return std::nullopt;
        char c = get();
        while (c == ' ' || c == '\n') {
            if (at_end())
                return std::nullopt;
            c = get();
        }
        bool single_quoted = false;
        bool double_quoted = false;
        if (c == '\'') {
            if (at_end())
                return std::nullopt;
            c = get();
            single_quoted = true;
        }
        // This is not an alternative to the test above: a double quote directly after a single one
        // sets both flags, and whichever quote comes first then closes the token.
        if (c == '"') {
            if (at_end())
                return std::nullopt;
            c = get();
            double_quoted = true;
        }
        // Only the comma itself is consumed, so "*a*","*b*" comes out as three tokens: *a*, a
        // comma and *b*.
        if (c == ',')
            return std::string(",");
        std::string token;
        while (true) {
            token.push_back(c);
            if (token.size() > max_token_length)
                fail(source_, "a token is longer than " + std::to_string(max_token_length) + " bytes");
            if ((single_quoted || double_quoted) && at_end())
                fail(source_, "a quote is not closed: " + token.substr(0, 40));
            if (at_end())
                break;
            c = get();
            if (single_quoted && c == '\'')
                break;
            if (double_quoted && c == '"')
                break;
            // The at_end() test runs after the last character was fetched but before it is stored,
            // which is how it gets lost: QS at the very end of the text gives Q, while QS and a
            // line feed gives QS.
            if (!single_quoted && !double_quoted && (c == ' ' || c == '\n' || at_end()))
                break;
        }
        // The library reads tokens as C strings: a NUL byte would end a leaf name early,
        // leaving it without its pdf index.
        if (token.find('\0') != std::string::npos)
            fail(source_, "a token holds a NUL byte: " + token.substr(0, token.find('\0')));
        return token;
    }

private:
    bool at_end() const { return position_ >= text_.size(); }
    // Does no check of its own; at_end() must have been false just before.
    char get() { return text_[position_++]; }

    std::string_view text_;
    std::string_view source_;
    std::size_t position_ = 0;
};

// A decimal number with an optional leading '-', all of `text`.
std::optional<long long> whole_integer(std::string_view text)
{
    long long value = 0;
    // from_chars takes no leading blank or '+' and reports overflow, so "-12" gives -12 while
    // "+3", "12a" and an empty text give nothing.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The library takes a child made of digits and '-' only for a node number.
bool looks_like_node_number(std::string_view token)
{
    // This looks at the characters only: "1-2" passes here and is refused later, when
    // whole_integer cannot read it.
    return std::all_of(token.begin(), token.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
}

// The value of a leaf's trailing decimal digits; 0 when there are none.
std::size_t leaf_number(std::string_view token, std::string_view source)
{
    std::size_t start = token.size();
    while (start > 0 && token[start - 1] >= '0' && token[start - 1] <= '9')
        --start;
    // A name such as "dur_s2_17" leaves "17" here. Without trailing digits the rest is empty and
    // does not convert, so such a leaf is an error, just like index 0 or one above max_number.
    const auto value = whole_integer(token.substr(start));
    if (!value || *value < 1 || static_cast<unsigned long long>(*value) > max_number)
        fail(source, "leaf \"" + std::string(token) + "\" has no pdf index");
    return static_cast<std::size_t>(*value);
}

// The library treats a top-level token as a tree header when the text between its first
// '[' and the next ']' starts with a nonzero number (read with atoi).
bool library_sees_tree_header(std::string_view token)
{
    const std::size_t open = token.find('[');
    if (open == std::string_view::npos || token.find(']', open + 1) == std::string_view::npos)
        return false;
    std::string_view rest = token.substr(open + 1);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
        rest.remove_prefix(1);
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-'))
        rest.remove_prefix(1);
    const std::size_t digits = std::min(rest.find_first_not_of("0123456789"), rest.size());
    // Leading zeros do not matter, only that some digit is not zero: "{*}[02]" counts as a header,
    // "{*}[0]" does not.
    return rest.substr(0, digits).find_first_not_of('0') != std::string_view::npos;
}

// A single-use recursive descent parser. It adds to section_ as it goes, because parse_tree looks
// up the questions read so far, and parse() finally moves the section out.
class TreeSectionParser {
public:
    TreeSectionParser(std::string_view text, std::string_view source) : tokens_(text, source), source_(source)
    {
    }

    TreeSection parse()
    {
        while (const auto token = tokens_.next()) {
            if (*token == "QS")
                section_.questions.push_back(parse_question());
            else if (library_sees_tree_header(*token))
                section_.trees.push_back(parse_tree(*token));
            else
                fail(source_, "unexpected token \"" + token->substr(0, 40) + "\"");
        }
        return std::move(section_);
    }

private:
    // For places where the grammar needs another token: the end of the text becomes an error here
    // instead of an empty result that each caller would have to test.
    std::string expect_token(const std::string& context)
    {
        auto token = tokens_.next();
        if (!token)
            fail(source_, "the text ends inside " + context);
        return std::move(*token);
    }

    ContextQuestion parse_question()
    {
        ContextQuestion question;
        question.name = expect_token("a question");
        const std::string context = "question " + question.name;
        if (expect_token(context) != "{")
            fail(source_, context + ": '{' expected after the name");
        // Patterns and separators alternate, so each round reads one of each; the closing brace is
        // recognised in the separator's place.
        while (true) {
            std::string pattern = expect_token(context);
            if (pattern == "}" && question.patterns.empty())
                fail(source_, context + " has no patterns");
            question.patterns.push_back(std::move(pattern));
            const std::string separator = expect_token(context);
            if (separator == "}")
                break;
            if (separator != ",")
                fail(source_, context + ": ',' or '}' expected, found \"" + separator.substr(0, 40) + "\"");
        }
        return question;
    }

    // Splits "{p1,p2,...}[n]" (the pattern list may be wrapped in parentheses) the way the
    // library does; other shapes are rejected because the library misreads or crashes on them.
    std::pair<std::size_t, std::vector<std::string>> parse_tree_header(std::string_view header)
    {
        const std::string context = "tree header \"" + std::string(header.substr(0, 40)) + "\"";
        const std::size_t open = header.find('[');
        // The caller has already found a '[' in the header, so `open` is a real position.
        // Requiring at least 2 keeps both header[open - 1] and the length open - 2 below from
        // wrapping around.
        if (header.front() != '{' || open < 2 || header[open - 1] != '}' || header.back() != ']')
            fail(source_, context + " is not of the form {patterns}[state]");
        const auto state = whole_integer(header.substr(open + 1, header.size() - open - 2));
        if (!state || *state < 1 || static_cast<unsigned long long>(*state) > max_number)
            fail(source_, context + " has no valid state number");
        // For "{*}[2]" `open` is 3: the state text is the one character "2" and the list is the
        // one character "*".
        std::string_view list = header.substr(1, open - 2);
        if (!list.empty() && list.front() == '(')
            list.remove_prefix(1);
        if (!list.empty() && list.back() == ')')
            list.remove_suffix(1);
        std::vector<std::string> patterns;
        // An empty list still yields one pattern, the empty one, which matches nothing but an
        // empty label.
        while (true) {
            const std::size_t comma = list.find(',');
            patterns.emplace_back(list.substr(0, comma));
            if (comma == std::string_view::npos)
                break;
            list.remove_prefix(comma + 1);
        }
        return {static_cast<std::size_t>(*state), std::move(patterns)};
    }

    DecisionTree parse_tree(std::string_view header)
    {
        auto [state, patterns] = parse_tree_header(header);
        const std::string context = "tree " + std::to_string(section_.trees.size() + 1);
        const std::string body = expect_token(context);
        // A tree without a brace is a single leaf: the name after the header gives the root's
        // index, and no nodes are stored.
        if (body != "{") {
            if (looks_like_node_number(body))
                fail(source_, context + ": a leaf name is expected after the header");
            return DecisionTree(state, std::move(patterns), {true, leaf_number(body, source_)}, {});
        }

        // Node 0 is the root and exists from the start. Every other node gets its slot when a
        // parent names it and is marked as defined when its own line is read.
        std::vector<DecisionTree::Node> nodes(1);
        std::vector<bool> defined(1, false);
        std::map<long long, std::size_t> node_by_number{{0, 0}};
        const auto read_child = [&](const std::string& token) -> DecisionTree::Child {
            if (!looks_like_node_number(token))
                return {true, leaf_number(token, source_)};
            const auto number = whole_integer(token);
            // The map entry takes nodes.size(), the index that the emplace_back below will fill.
            // Refusing 0 and numbers already named gives each node one parent, so a tree can hold
            // no cycle. If the root's first child is -1, it is stored at index 1.
            if (!number || *number == 0 || !node_by_number.emplace(*number, nodes.size()).second)
                fail(source_, context + ": node \"" + token + "\" is not a new node number");
            nodes.emplace_back();
            defined.push_back(false);
            return {false, nodes.size() - 1};
        };
        while (true) {
            const std::string token = expect_token(context);
            if (token == "}")
                break;
            const auto number = whole_integer(token);
            // A line is accepted only for a node that an earlier line named (or the root), and
            // only once, so parents come before their children.
            const auto found = number ? node_by_number.find(*number) : node_by_number.end();
            if (found == node_by_number.end() || defined[found->second])
                fail(source_, context + ": cannot find node " + token.substr(0, 40));
            const std::size_t index = found->second;
            defined[index] = true;
            const std::string question = expect_token(context);
            // If two questions share a name, the first one is used.
            const auto known = std::find_if(section_.questions.begin(), section_.questions.end(),
                                            [&](const ContextQuestion& q) { return q.name == question; });
            if (known == section_.questions.end())
                fail(source_, context + ": cannot find question " + question);
            nodes[index].question = static_cast<std::size_t>(known - section_.questions.begin());
            // The "no" child stands before the "yes" child on the line, so these two reads must
            // keep their order. read_child can also reallocate `nodes`, so a reference to the
            // current node must not be held across it; the index stays valid.
            const DecisionTree::Child no = read_child(expect_token(context));
            const DecisionTree::Child yes = read_child(expect_token(context));
            nodes[index].no = no;
            nodes[index].yes = yes;
        }
        // A node that was named but never defined would have no question or children to follow.
        // This also rejects an empty body, as the root then has no line.
        for (const auto& [number, index] : node_by_number)
            if (!defined[index])
                fail(source_, context + ": node " + std::to_string(number) + " has no line");
        return DecisionTree(state, std::move(patterns), {false, 0}, std::move(nodes));
    }

    PatternTokenizer tokens_;
    std::string_view source_;
    TreeSection section_;
};

} // namespace

// Matches the whole label, with '*' for any run of characters and '?' for exactly one. Instead of
// recursing it remembers the last star and where its run ends. For label "aab" and pattern "*ab",
// the star first takes nothing, fails at the second 'a', then takes one 'a' and the rest matches.
bool context_pattern_match(std::string_view label, std::string_view pattern)
{
    std::size_t l = 0;
    std::size_t p = 0;
    std::size_t star = std::string_view::npos;
    std::size_t star_label = 0;
    while (l < label.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_label = l;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[l])) {
            ++p;
            ++l;
        } else if (star != std::string_view::npos) {
            // On a mismatch the last star takes one more character and matching restarts behind
            // it. Earlier stars need no retry, since their shortest match leaves the most label
            // for what follows.
            p = star + 1;
            l = ++star_label;
        } else {
            return false;
        }
    }
    // The label is used up, so the rest of the pattern may only be stars, which match nothing.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool ContextQuestion::matches(std::string_view label) const
{
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& pattern) { return context_pattern_match(label, pattern); });
}

DecisionTree::DecisionTree(std::size_t state, std::vector<std::string> header_patterns, Child root,
                           std::vector<Node> nodes)
    : state_(state), header_patterns_(std::move(header_patterns)), root_(root), nodes_(std::move(nodes))
{
}

bool DecisionTree::selects(std::string_view label) const
{
    return std::any_of(header_patterns_.begin(), header_patterns_.end(),
                       [&](const std::string& pattern) { return context_pattern_match(label, pattern); });
}

bool DecisionTree::selects_every_label() const
{
    return std::any_of(header_patterns_.begin(), header_patterns_.end(), [](const std::string& pattern) {
        // The emptiness test is needed because find_first_not_of also returns npos for an empty
        // pattern. Patterns that only together cover all labels are not recognised.
        return !pattern.empty() && pattern.find_first_not_of('*') == std::string::npos;
    });
}

// `questions` must be the list of the section this tree was parsed from, since nodes hold bare
// indices into it that are not checked here. In a parsed tree a child's index is higher than its
// parent's, so the walk ends.
std::size_t DecisionTree::leaf_index(std::string_view label,
                                     const std::vector<ContextQuestion>& questions) const
{
    Child child = root_;
    while (!child.is_leaf) {
        const Node& node = nodes_[child.value];
        child = questions[node.question].matches(label) ? node.yes : node.no;
    }
    return child.value;
}

std::size_t DecisionTree::max_leaf_index() const
{
    // Parsed leaves count from 1, so starting at 0 for a root that is a node cannot hide a leaf. A
    // single-leaf tree has no nodes, and its root value is the answer.
    std::size_t largest = root_.is_leaf ? root_.value : 0;
    for (const Node& node : nodes_)
        for (const Child& child : {node.no, node.yes})
            if (child.is_leaf)
                largest = std::max(largest, child.value);
    return largest;
}

TreeSection parse_tree_section(std::string_view text, std::string_view source)
{
    return TreeSectionParser(text, source).parse();
}

// Keeps the tokenizer from cutting the last character off a final unquoted token of two or more
// characters; empty text stays empty.
std::string with_final_line_feed(std::string text)
{
    if (!text.empty() && text.back() != '\n')
        text.push_back('\n');
    return text;
}

} // namespace tts
