/*
 * Plans a message from speech-dispatcher as ordered steps of text, SSML and marks. The document is
 * first split into tags and text. If its tags are only speak and mark, declarations and comments
 * aside, text and marks gather in a Piece, which flush turns into steps at each mark that starts
 * with module_mark_prefix and once more at the end. Any other tag makes the whole document a
 * single SSML step. Either way text has its entities decoded, goes through spoken_text, and is
 * escaped again wherever it enters SSML.
 */
#include "speechd_module/message_plan.h"

#include "platform/utf8_characters.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace tts::speechd {
namespace {

// Holds a view into the document, which must outlive the token.
struct Token {
    bool is_tag;
    std::string_view raw;   // the tag between '<' and '>', or the undecoded text
};

std::vector<Token> tokens_of(std::string_view document)
{
    std::vector<Token> tokens;
    std::size_t position = 0;
    while (position < document.size()) {
        if (document[position] == '<') {
            const std::size_t close = document.find('>', position);
            if (close == std::string_view::npos)
                throw MessageError("a tag without its '>'");
            tokens.push_back({true, document.substr(position + 1, close - position - 1)});
            position = close + 1;
        } else {
            // With no further tag, find gives npos and min makes that the end of the document.
            const std::size_t open = std::min(document.find('<', position), document.size());
            tokens.push_back({false, document.substr(position, open - position)});
            position = open;
        }
    }
    return tokens;
}

// "speak" of "speak", "/speak", "mark name='x'/"; empty for declarations and comments.
std::string_view tag_name(std::string_view tag)
{
    if (tag.empty() || tag[0] == '?' || tag[0] == '!')
        return {};
    if (tag[0] == '/')
        tag.remove_prefix(1);
    return tag.substr(0, tag.find_first_of(" \t\r\n/"));
}

// Takes codes up to max_code_point, which the caller checks. Each following byte carries six bits:
// 0x20ac becomes 0xe2 0x82 0xac.
void append_utf8(std::string& out, std::uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xc0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xe0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
}

constexpr std::uint32_t max_code_point = 0x10ffff;

// XML's five named entities and numeric references decoded; anything else kept as written.
std::string decode_entities(std::string_view text)
{
    std::string decoded;
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t amp = text.find('&', position);
        const std::size_t semicolon = amp == text.npos ? text.npos : text.find(';', amp);
        // Also the way out when no '&' is left, since semicolon is npos then as well.
        if (semicolon == text.npos) {
            decoded += text.substr(position);
            break;
        }
        decoded += text.substr(position, amp - position);
        const std::string_view entity = text.substr(amp + 1, semicolon - amp - 1);
        std::optional<std::uint32_t> code;
        if (entity == "lt") code = '<';
        else if (entity == "gt") code = '>';
        else if (entity == "amp") code = '&';
        else if (entity == "quot") code = '"';
        else if (entity == "apos") code = '\'';
        else if (entity.size() > 1 && entity[0] == '#') {
            const bool hex = entity[1] == 'x' || entity[1] == 'X';
            try {
                const std::string digits(entity.substr(hex ? 2 : 1));
                std::size_t used = 0;
                // stoul stops at the first character that is no digit, so comparing `used` with
                // the length refuses a reference such as "&#65x;". It throws when there are no
                // digits or the number is too large; the empty handler then leaves `code` unset,
                // and the reference is kept as written.
                const unsigned long value = std::stoul(digits, &used, hex ? 16 : 10);
                if (used == digits.size() && value > 0 && value <= max_code_point)
                    code = static_cast<std::uint32_t>(value);
            } catch (const std::exception&) {
            }
        }
        if (code)
            append_utf8(decoded, *code);
        else
            decoded += text.substr(amp, semicolon - amp + 1);
        // Goes on behind the semicolon, so a decoded '&' is not read a second time: "&amp;lt;"
        // becomes "&lt;" and stays so.
        position = semicolon + 1;
    }
    return decoded;
}

std::string mark_name(std::string_view tag)
{
    // Each search starts where the one before it ended, and a failed one passes npos on to the
    // single check below. The closing quote must be of the same kind as the opening one, so a name
    // in double quotes may hold an apostrophe.
    const std::size_t name = tag.find("name");
    const std::size_t quote = name == tag.npos ? tag.npos : tag.find_first_of("\"'", name);
    const std::size_t end = quote == tag.npos ? tag.npos : tag.find(tag[quote], quote + 1);
    if (end == tag.npos)
        throw MessageError("a mark without a name");
    return decode_entities(tag.substr(quote + 1, end - quote - 1));
}

// An empty text counts as blank too.
bool is_blank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == text.npos; }

// One UTF-8 character's length from its lead byte (1 for a stray byte).
std::size_t utf8_length(unsigned char lead)
{
    if (lead >= 0xf0) return 4;
    if (lead >= 0xe0) return 3;
    if (lead >= 0xc0) return 2;
    return 1;
}

bool is_sentence_punctuation(char c) { return c == '.' || c == ',' || c == '!' || c == '?' || c == ';' || c == ':'; }

std::string spelled(std::string_view text, const ModuleSettings& settings, NameLanguage language)
{
    std::string words;
    for (std::size_t i = 0; i < text.size();) {
        // Limited to the bytes left, so that a text ending inside a character does not take `i`
        // past its end.
        const std::size_t length = std::min(utf8_length(static_cast<unsigned char>(text[i])), text.size() - i);
        const std::string_view character = text.substr(i, length);
        i += length;
        // Blanks are not spelled; the characters on either side are parted by the single space
        // added below.
        if (is_blank(character))
            continue;
        if (!words.empty())
            words += ' ';
        words += character_text(character, settings.capitals, language);
    }
    return words;
}

// Plain text of at most request_text_bytes per piece, cut at the last blank before the
// bound (or at the bound, between UTF-8 characters, in a text without blanks).
std::vector<std::string> bounded_pieces(std::string_view text)
{
    std::vector<std::string> pieces;
    while (text.size() > request_text_bytes) {
        // The search starts at the bound itself, so a blank right there allows a piece of the full
        // length. The blank opens the next piece: with a bound of 10, "hello world again" would
        // give "hello", " world" and " again".
        std::size_t cut = text.find_last_of(" \t\r\n", request_text_bytes);
        // A rest that begins with the blank of the last cut may have no other blank; cutting at 0
        // would then remove nothing and the loop would not end.
        if (cut == text.npos || cut == 0) {
            cut = request_text_bytes;
            // Steps back to the first byte of a character, so that its bytes stay in one piece.
            while (cut > 0 && !starts_character(text[cut]))
                --cut;
        }
        pieces.emplace_back(text.substr(0, cut));
        text.remove_prefix(cut);
    }
    pieces.emplace_back(text);
    return pieces;
}

// The text and marks between two of speech-dispatcher's own marks.
struct Piece {
    std::vector<SpeechStep> parts; // text and mark steps
    bool has_marks() const
    {
        return std::any_of(parts.begin(), parts.end(), [](const SpeechStep& s) { return s.kind == SpeechStep::Kind::mark; });
    }
};

// Adds the piece's steps and empties it for the next stretch. Blank text leaves just the marks,
// text without marks becomes plain text steps, and text with marks becomes one SSML document,
// which holds each mark at its place in the text.
void flush(Piece& piece, std::vector<SpeechStep>& steps)
{
    std::string text;
    for (const SpeechStep& part : piece.parts)
        if (part.kind == SpeechStep::Kind::text)
            text += part.value;
    // The text of all parts is judged together; when it is blank nothing is spoken, yet the marks
    // are still passed on in their order.
    if (is_blank(text)) {
        for (SpeechStep& part : piece.parts)
            if (part.kind == SpeechStep::Kind::mark)
                steps.push_back(std::move(part));
    } else if (!piece.has_marks()) {
        // Cutting can leave a piece of blanks only, which is dropped.
        for (std::string& bounded : bounded_pieces(text))
            if (!is_blank(bounded))
                steps.push_back({SpeechStep::Kind::text, std::move(bounded)});
    } else {
        std::string document = "<speak>";
        // Both text and names were decoded earlier, so they must be escaped again here.
        for (const SpeechStep& part : piece.parts)
            document += part.kind == SpeechStep::Kind::text ? escape_xml(part.value)
                                                             : "<mark name=\"" + escape_xml(part.value) + "\"/>";
        document += "</speak>";
        steps.push_back({SpeechStep::Kind::ssml, std::move(document)});
    }
    piece.parts.clear();
}

} // namespace

// Quotes are escaped along with the rest because flush also uses this for mark names, which stand
// inside a quoted attribute.
std::string escape_xml(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&apos;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

std::string spoken_text(std::string_view text, const ModuleSettings& settings)
{
    const NameLanguage language = name_language(settings.language);
    // Spelling goes first: when it is on, the punctuation mode is not looked at here.
    if (settings.spelling)
        return spelled(text, settings, language);
    if (settings.punctuation == PunctuationMode::none)
        return std::string(text);
    std::string said;
    said.reserve(text.size());
    for (const char c : text) {
        const auto name = punctuation_name(c, settings.punctuation, language);
        if (!name) {
            said += c;
            continue;
        }
        // Spaces on both sides keep the name apart from its neighbours. If '!' is given the name
        // N, "Hi!" becomes "Hi N! ".
        said += ' ';
        said += *name;
        // Sentence punctuation stays after its name, so that its pause stays too.
        if (is_sentence_punctuation(c))
            said += c;
        said += ' ';
    }
    return said;
}

std::vector<SpeechStep> plan_message(std::string_view document, const ModuleSettings& settings)
{
    const std::vector<Token> tokens = tokens_of(document);
    // Text is given the name "speak" so that it passes the test, and declarations and comments
    // pass by their empty name.
    const bool simple = std::all_of(tokens.begin(), tokens.end(), [](const Token& token) {
        const std::string_view name = token.is_tag ? tag_name(token.raw) : std::string_view("speak");
        return name.empty() || name == "speak" || name == "mark";
    });
    std::vector<SpeechStep> steps;
    if (!simple) {
        std::string rewritten;
        // Tags go back as they stood. Text is decoded before spoken_text, or the letters of an
        // entity would be spelled or its signs named, and escaped after it, so that what
        // spoken_text adds cannot be read as markup.
        for (const Token& token : tokens)
            rewritten += token.is_tag ? "<" + std::string(token.raw) + ">"
                                      : escape_xml(spoken_text(decode_entities(token.raw), settings));
        steps.push_back({SpeechStep::Kind::ssml, std::move(rewritten)});
        return steps;
    }
    Piece piece;
    for (const Token& token : tokens) {
        if (!token.is_tag) {
            piece.parts.push_back({SpeechStep::Kind::text, spoken_text(decode_entities(token.raw), settings)});
            continue;
        }
        // Speak tags, declarations and comments are dropped, as flush writes a speak element of
        // its own where one is needed.
        if (tag_name(token.raw) != "mark")
            continue;
        std::string name = mark_name(token.raw);
        // A mark of this kind becomes a step by itself. What was gathered before it is flushed
        // first, so the steps keep the order of the document.
        if (name.starts_with(module_mark_prefix)) {
            flush(piece, steps);
            steps.push_back({SpeechStep::Kind::mark, std::move(name)});
        } else {
            piece.parts.push_back({SpeechStep::Kind::mark, std::move(name)});
        }
    }
    // Takes what follows the last such mark, or the whole message if there was none; an empty
    // piece adds no step.
    flush(piece, steps);
    return steps;
}

} // namespace tts::speechd
