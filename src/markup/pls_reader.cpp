/*
 * Builds a PlsLexicon from the start, text and end events of the XML reader. The stack of open
 * elements tells each event its depth: the root sets the language and default alphabet, a lexeme
 * under it starts an entry, and the entry's children fill it. Text gathers between a child's start
 * and end, and a lexeme is checked and stored only when it closes. read_pls runs the reader over
 * the document, adds the name and line to XML errors, then takes the result.
 */
#include "markup/pls_reader.h"

#include "markup/xml_reader.h"

#include <optional>
#include <stdexcept>

namespace tts {
namespace {

constexpr std::string_view pls_namespace = "http://www.w3.org/2005/01/pronunciation-lexicon";
constexpr std::string_view blanks = " \t\r\n";

std::string trimmed(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

class PlsReader final : public XmlHandler {
public:
    void start_element(const XmlName& name, const XmlAttributes& attributes) override
    {
        const bool known = name.space.empty() || name.space == pls_namespace;
        const std::size_t depth = open_.size();
        // An element of another namespace still takes a place, so depths stay right, but its empty
        // name matches nothing below.
        open_.push_back(known ? std::string(name.local) : std::string());
        if (depth == 0) {
            if (open_.back() != "lexicon")
                throw std::invalid_argument("the root element must be <lexicon>");
            const auto alphabet = attributes.find("alphabet");
            if (!alphabet)
                throw std::invalid_argument("<lexicon> without an alphabet");
            alphabet_ = std::string(*alphabet);
            lexicon_.language = std::string(attributes.find("lang", xml_namespace).value_or(""));
            return;
        }
        if (depth == 1 && open_.back() == "lexeme") {
            lexeme_.emplace();
            lexeme_line_ = current_line();
            return;
        }
        // Only direct children of a lexeme count; children of other elements under the root find
        // no open lexeme.
        if (depth != 2 || !lexeme_)
            return;
        collecting_ = open_.back() == "grapheme" || open_.back() == "phoneme" || open_.back() == "alias";
        text_.clear();
        // A later phoneme or alias leaves the kind, alphabet and line of the first as they are.
        if (open_.back() == "phoneme" && !pronounced_) {
            lexeme_->kind = PlsLexeme::Kind::phoneme;
            lexeme_->alphabet = std::string(attributes.find("alphabet").value_or(alphabet_));
            lexeme_->line = current_line();
        } else if (open_.back() == "alias" && !pronounced_) {
            lexeme_->kind = PlsLexeme::Kind::alias;
            lexeme_->line = current_line();
        }
    }

    void end_element() override
    {
        const std::string element = std::move(open_.back());
        open_.pop_back();
        // The stack is already popped, so a size of 2 means a child of the lexeme has closed; text
        // of elements nested in that child was gathered too.
        if (open_.size() == 2 && collecting_) {
            collecting_ = false;
            if (element == "grapheme")
                lexeme_->graphemes.push_back(trimmed(text_));
            else if (!pronounced_) {
                lexeme_->text = trimmed(text_);
                pronounced_ = true;
            }
        } else if (open_.size() == 1 && element == "lexeme") {
            if (lexeme_->graphemes.empty())
                refuse_at(lexeme_line_, "a lexeme without a grapheme");
            if (!pronounced_)
                refuse_at(lexeme_line_, "a lexeme without a phoneme or an alias");
            lexicon_.lexemes.push_back(std::move(*lexeme_));
            lexeme_.reset();
            // Cleared for the next lexeme, whose first pronunciation would otherwise be skipped.
            pronounced_ = false;
        }
    }

    void text(std::string_view characters) override
    {
        if (collecting_)
            text_ += characters;
    }

    // Moves the lexicon out, so call it once, after the whole document is read.
    PlsLexicon take() { return std::move(lexicon_); }

private:
    // The lexeme's error is told at its start rather than at its end.
    [[noreturn]] void refuse_at(std::size_t line, const std::string& what) { throw XmlError(what, line, 1); }

    PlsLexicon lexicon_;
    std::string alphabet_;
    // Local names of the open elements; empty for another namespace's.
    std::vector<std::string> open_;
    std::optional<PlsLexeme> lexeme_;
    std::size_t lexeme_line_ = 0;
    bool pronounced_ = false;
    bool collecting_ = false;
    std::string text_;
};

} // namespace

PlsLexicon read_pls(std::string_view document, const std::string& name)
{
    PlsReader reader;
    try {
        read_xml(document, reader);
    } catch (const XmlError& error) {
        throw std::runtime_error(name + ":" + std::to_string(error.line) + ": " + error.what());
    }
    return reader.take();
}

} // namespace tts
