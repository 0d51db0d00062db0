#include "markup/ssml_reader.h"

#include "markup/markup_values.h"

#include <expat.h>
#include <utf8.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tts {
namespace {

constexpr char namespace_separator = ' ';
constexpr std::string_view ssml_namespace = "http://www.w3.org/2001/10/synthesis";
constexpr std::string_view emotionml_namespace = "http://www.w3.org/2009/10/emotionml";
constexpr std::string_view ssml_root = "speak";
constexpr std::string_view emotionml_root = "emotionml";
constexpr std::string_view ssml_kind = "SSML";
constexpr std::string_view emotionml_kind = "EmotionML";
constexpr std::string_view xml_language = "http://www.w3.org/XML/1998/namespace lang";
constexpr std::uint32_t default_break_milliseconds = 400;
constexpr std::string_view sentence_ends = ".!?";

struct ParserDeleter {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};
using ParserHandle = std::unique_ptr<XML_ParserStruct, ParserDeleter>;

// How the character data of an element is spoken.
enum class Content { spoken, spelled, silent };

// What an element changes for its content, and where that content lies in the text.
struct Scope {
    std::size_t parent = 0;
    double rate = 1.0;
    std::optional<MarkupPitch> pitch;
    double volume = 1.0;
    std::optional<std::vector<ContourPoint>> contour;
    std::optional<std::string> emotion;
    std::optional<std::string> voice;
    std::optional<std::string> language;
    std::size_t begin = 0;
    std::size_t end = 0;
};

struct Frame {
    std::string name;
    bool emotionml = false;
    std::size_t scope = 0;
    Content content = Content::spoken;
    bool sentence = false;
    std::size_t text_at_start = 0;
};

struct Emphasis {
    std::string_view level;
    double rate;
    double semitones;
};
constexpr Emphasis emphasis_levels[] = {
    {"strong", 0.8, 3.0}, {"moderate", 0.9, 1.5}, {"reduced", 1.1, -1.5}, {"none", 1.0, 0.0}};

// An element name split into its namespace (empty for none) and local name.
std::pair<std::string_view, std::string_view> split_name(std::string_view name)
{
    const std::size_t separator = name.rfind(namespace_separator);
    if (separator == std::string_view::npos)
        return {{}, name};
    return {name.substr(0, separator), name.substr(separator + 1)};
}

bool is_xml_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

class Reader {
public:
    Reader(std::string_view kind, std::string_view root, std::size_t max_text_bytes)
        : kind_(kind), root_(root), max_text_bytes_(max_text_bytes)
    {
        scopes_.push_back({});
    }

    SpokenMarkup read(std::string_view document)
    {
        // The encoding is fixed: documents come inside requests as UTF-8 text, whatever
        // their XML declaration says.
        const ParserHandle parser(XML_ParserCreateNS("UTF-8", namespace_separator));
        if (!parser)
            throw std::bad_alloc();
        parser_ = parser.get();
        XML_SetUserData(parser_, this);
        XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
        XML_SetStartDoctypeDeclHandler(parser_, &Reader::on_doctype);
        XML_SetEntityDeclHandler(parser_, &Reader::on_entity);
        XML_SetExternalEntityRefHandler(parser_, &Reader::on_external_entity);
        XML_SetElementHandler(parser_, &Reader::on_start, &Reader::on_end);
        XML_SetCharacterDataHandler(parser_, &Reader::on_text);
        if (document.size() > INT_MAX)
            fail("document too long");
        const XML_Status status = XML_Parse(parser_, document.data(), static_cast<int>(document.size()), XML_TRUE);
        if (error_)
            throw MarkupError(*error_);
        if (status != XML_STATUS_OK)
            throw MarkupError(located(XML_ErrorString(XML_GetErrorCode(parser_))));
        return finish();
    }

private:
    std::string located(std::string_view what) const
    {
        return std::string(kind_) + ": " + std::string(what) + " at line " +
               std::to_string(XML_GetCurrentLineNumber(parser_)) + ", column " +
               std::to_string(XML_GetCurrentColumnNumber(parser_) + 1);
    }

    // Stops the parser with `what` at the current place.
    void fail(std::string_view what)
    {
        if (!error_)
            error_ = located(what);
        XML_StopParser(parser_, XML_FALSE);
    }

    static Reader& self(void* data) { return *static_cast<Reader*>(data); }

    static void on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        self(data).fail("document type declarations are not allowed");
    }

    static void on_entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                          const XML_Char*, const XML_Char*)
    {
        self(data).fail("entity declarations are not allowed");
    }

    static int on_external_entity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
    {
        return XML_STATUS_ERROR;
    }

    static void on_start(void* data, const XML_Char* name, const XML_Char** attributes)
    {
        Reader& reader = self(data);
        if (reader.error_)
            return;
        try {
            reader.start_element(name, attributes);
        } catch (const std::invalid_argument& error) {
            reader.fail(error.what());
        }
    }

    static void on_end(void* data, const XML_Char*)
    {
        Reader& reader = self(data);
        if (!reader.error_)
            reader.end_element();
    }

    static void on_text(void* data, const XML_Char* text, int length)
    {
        Reader& reader = self(data);
        if (!reader.error_)
            reader.add_text(std::string_view(text, static_cast<std::size_t>(length)));
    }

    static std::optional<std::string_view> attribute(const XML_Char** attributes, std::string_view name)
    {
        for (const XML_Char** pair = attributes; pair[0]; pair += 2)
            if (name == pair[0])
                return std::string_view(pair[1]);
        return std::nullopt;
    }

    void start_element(std::string_view qualified_name, const XML_Char** attributes)
    {
        if (frames_.size() >= max_markup_depth)
            return fail("elements nested deeper than " + std::to_string(max_markup_depth));
        if (++element_count_ > max_markup_elements)
            return fail("more than " + std::to_string(max_markup_elements) + " elements");
        const auto [space, name] = split_name(qualified_name);
        const bool known_space = space.empty() || space == ssml_namespace || space == emotionml_namespace;
        if (frames_.empty()) {
            // A reader of either kind names the kind its root element shows.
            if (root_.empty() && known_space && (name == ssml_root || name == emotionml_root))
                kind_ = name == ssml_root ? ssml_kind : emotionml_kind;
            else if (name != root_ || !known_space)
                return fail("the root element must be <" + std::string(root_.empty() ? ssml_root : root_) + ">" +
                            (root_.empty() ? " or <" + std::string(emotionml_root) + ">" : std::string()));
        }

        Frame frame;
        frame.name = known_space ? std::string(name) : std::string();
        frame.emotionml = space == emotionml_namespace || (space.empty() && (name == "emotion" || name == "category" ||
                                                                             name == "emotionml" || name == "info"));
        frame.content = frames_.empty() ? Content::spoken : frames_.back().content;
        frame.text_at_start = text_.size();
        Scope scope;
        scope.parent = frames_.empty() ? 0 : frames_.back().scope;
        scope.begin = text_.size();
        if (const auto language = attribute(attributes, xml_language))
            scope.language = std::string(*language);

        const std::string& element = frame.name;
        if (frame.emotionml) {
            if (element == "info")
                frame.content = Content::silent;
            else if (element == "category" && !frames_.empty() && frames_.back().emotionml &&
                     frames_.back().name == "emotion") {
                const auto category = attribute(attributes, "name");
                if (!category)
                    return fail("<category> without a name");
                scopes_[frames_.back().scope].emotion = std::string(*category);
            }
        } else if (element == "p" || element == "s") {
            frame.sentence = true;
            separate_words();
        } else if (element == "break") {
            separate_words();
            std::uint32_t milliseconds = default_break_milliseconds;
            if (const auto time = attribute(attributes, "time"))
                milliseconds = read_break_time(*time);
            else if (const auto strength = attribute(attributes, "strength"))
                milliseconds = read_break_strength(*strength);
            if (frame.content != Content::silent) {
                break_milliseconds_ += milliseconds;
                if (break_milliseconds_ > max_markup_break_milliseconds)
                    return fail("breaks longer than " + std::to_string(max_markup_break_milliseconds) +
                                " ms in all");
                breaks_.push_back({next_word_offset(), milliseconds});
            }
        } else if (element == "prosody") {
            if (const auto rate = attribute(attributes, "rate"))
                scope.rate = read_rate(*rate);
            if (const auto pitch = attribute(attributes, "pitch"))
                scope.pitch = read_pitch(*pitch);
            if (const auto volume = attribute(attributes, "volume"))
                scope.volume = read_volume(*volume);
            if (const auto contour = attribute(attributes, "contour"))
                scope.contour = read_contour(*contour);
        } else if (element == "emphasis") {
            const std::string_view level = attribute(attributes, "level").value_or("moderate");
            const auto found = std::find_if(std::begin(emphasis_levels), std::end(emphasis_levels),
                                            [&](const Emphasis& e) { return e.level == level; });
            if (found == std::end(emphasis_levels))
                throw std::invalid_argument("invalid emphasis level \"" + std::string(level) + "\"");
            scope.rate = found->rate;
            scope.pitch = MarkupPitch{std::nullopt, found->semitones, 0.0};
        } else if (element == "say-as") {
            separate_words();
            const std::string_view interpretation = attribute(attributes, "interpret-as").value_or("");
            if (frame.content == Content::spoken &&
                (interpretation == "characters" || interpretation == "spell-out" || interpretation == "digits"))
                frame.content = Content::spelled;
        } else if (element == "sub") {
            const auto alias = attribute(attributes, "alias");
            if (!alias)
                return fail("<sub> without an alias");
            separate_words();
            scopes_.push_back(scope);
            frame.scope = scopes_.size() - 1;
            frames_.push_back(frame);
            if (frame.content != Content::silent)
                add_text(*alias);
            frames_.back().content = Content::silent;
            return;
        } else if (element == "mark") {
            const auto mark = attribute(attributes, "name");
            if (!mark)
                return fail("<mark> without a name");
            if (frame.content != Content::silent)
                marks_.push_back({next_word_offset(), std::string(*mark)});
        } else if (element == "voice") {
            separate_words();
            if (const auto voice = attribute(attributes, "name"))
                scope.voice = std::string(*voice);
        } else if (element == "lang") {
            separate_words();
        } else if (element == "desc" || element == "meta" || element == "metadata" || element == "lexicon") {
            frame.content = Content::silent;
        }
        scopes_.push_back(std::move(scope));
        frame.scope = scopes_.size() - 1;
        frames_.push_back(std::move(frame));
    }

    void end_element()
    {
        const Frame frame = std::move(frames_.back());
        frames_.pop_back();
        scopes_[frame.scope].end = text_.size();
        if (frame.name == "sub" || frame.name == "say-as" || frame.name == "voice" || frame.name == "lang")
            separate_words();
        if (frame.sentence && text_.size() > frame.text_at_start &&
            sentence_ends.find(text_.back()) == std::string_view::npos) {
            pending_space_ = false;
            append(".", frame.scope);
        }
        if (frame.sentence)
            separate_words();
    }

    // The next text starts a new word.
    void separate_words() { pending_space_ = !text_.empty(); }

    // Where the next word will start.
    std::size_t next_word_offset() const { return text_.size() + (pending_space_ ? 1 : 0); }

    void add_text(std::string_view text)
    {
        const Content content = frames_.back().content;
        if (content == Content::silent)
            return;
        const std::size_t scope = frames_.back().scope;
        auto position = text.begin();
        while (position != text.end()) {
            const auto start = position;
            if (content == Content::spelled) {
                utf8::unchecked::next(position);
                if (!is_xml_blank(*start))
                    separate_words();
            } else {
                ++position;
            }
            if (is_xml_blank(*start)) {
                separate_words();
                continue;
            }
            std::string character(start, position);
            if (content == Content::spelled && character.size() == 1 && character[0] >= 'a' && character[0] <= 'z')
                character[0] = static_cast<char>(character[0] - 'a' + 'A');
            append(character, scope);
            if (content == Content::spelled)
                separate_words();
            if (error_)
                return;
        }
    }

    void append(std::string_view characters, std::size_t scope)
    {
        if (pending_space_)
            text_ += ' ';
        pending_space_ = false;
        if (pieces_.empty() || pieces_.back().second != scope)
            pieces_.emplace_back(text_.size(), scope);
        text_ += characters;
        if (text_.size() > max_text_bytes_)
            fail("text longer than " + std::to_string(max_text_bytes_) + " bytes");
    }

    const SpanSettings& settings_of(std::size_t scope)
    {
        if (settings_[scope])
            return *settings_[scope];
        const Scope& change = scopes_[scope];
        SpanSettings settings = scope == 0 ? SpanSettings{} : settings_of(change.parent);
        settings.rate = combine_rate(settings.rate, change.rate);
        if (change.pitch)
            settings.pitch = combine_pitch(settings.pitch, *change.pitch);
        settings.volume = combine_volume(settings.volume, change.volume);
        if (change.contour)
            settings.contour = PitchContour{change.begin, change.end, *change.contour};
        if (change.emotion)
            settings.emotion = change.emotion;
        if (change.voice)
            settings.voice = *change.voice;
        if (change.language)
            settings.language = *change.language;
        settings_[scope] = std::move(settings);
        return *settings_[scope];
    }

    SpokenMarkup finish()
    {
        SpokenMarkup markup;
        settings_.resize(scopes_.size());
        for (const auto& [offset, scope] : pieces_) {
            const SpanSettings& settings = settings_of(scope);
            if (!markup.spans.empty() && markup.spans.back().settings == settings)
                continue;
            if (!markup.spans.empty())
                markup.spans.back().end = offset;
            markup.spans.push_back({markup.spans.empty() ? 0 : offset, text_.size(), settings});
        }
        // A mark or break after the last word stands at the end of the text.
        for (auto& mark : marks_)
            mark.offset = std::min(mark.offset, text_.size());
        for (auto& pause : breaks_)
            pause.offset = std::min(pause.offset, text_.size());
        markup.text = std::move(text_);
        markup.breaks = std::move(breaks_);
        markup.marks = std::move(marks_);
        return markup;
    }

    std::string_view kind_;
    std::string_view root_;
    std::size_t max_text_bytes_;
    XML_Parser parser_ = nullptr;
    std::optional<std::string> error_;
    std::size_t element_count_ = 0;
    std::vector<Frame> frames_;
    std::vector<Scope> scopes_;
    std::vector<std::optional<SpanSettings>> settings_;
    // Where text of a scope starts: (offset, scope), in text order.
    std::vector<std::pair<std::size_t, std::size_t>> pieces_;
    std::string text_;
    bool pending_space_ = false;
    std::vector<MarkupBreak> breaks_;
    std::uint64_t break_milliseconds_ = 0;
    std::vector<MarkupMark> marks_;
};

} // namespace

SpokenMarkup read_ssml(std::string_view document, std::size_t max_text_bytes)
{
    return Reader(ssml_kind, ssml_root, max_text_bytes).read(document);
}

SpokenMarkup read_emotionml(std::string_view document, std::size_t max_text_bytes)
{
    return Reader(emotionml_kind, emotionml_root, max_text_bytes).read(document);
}

SpokenMarkup read_markup(std::string_view document, std::size_t max_text_bytes)
{
    return Reader(ssml_kind, {}, max_text_bytes).read(document);
}

} // namespace tts
