/*
 * Turns SSML and EmotionML documents into SpokenMarkup by passing XML events on to a
 * MarkupBuilder. Opening an element makes a Frame and a MarkupScope linked to the parent's, lets
 * the rule found by name change both, then opens the scope in the builder and pushes the frame.
 * Character data goes to the builder under the top frame's scope, unless that frame is silent.
 * Closing an element pops its frame, closes its scope, and then records a pronunciation, separates
 * words or ends a sentence, as the frame asks. The entry points differ in the root element they
 * accept.
 */
#include "markup/ssml_reader.h"

#include "markup/markup_builder.h"
#include "markup/markup_values.h"
#include "markup/say_as.h"
#include "markup/xml_reader.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace tts {
namespace {

constexpr std::string_view ssml_namespace = "http://www.w3.org/2001/10/synthesis";
constexpr std::string_view emotionml_namespace = "http://www.w3.org/2009/10/emotionml";
constexpr std::string_view ssml_root = "speak";
constexpr std::string_view emotionml_root = "emotionml";
constexpr std::string_view ssml_kind = "SSML";
constexpr std::string_view emotionml_kind = "EmotionML";
constexpr std::uint32_t default_break_milliseconds = 400;

// How the character data of an element is spoken.
enum class Content { spoken, spelled, silent };

// An open element.
struct Frame {
    // Empty for an element of another namespace, so that no rule matches it.
    std::string name;
    bool emotionml = false;
    // The builder's handle of the element's scope, set once its start method has run; a start
    // method may use the parent's, not its own.
    std::size_t scope = 0;
    // Starts as the parent's, so silent or spelled content never turns back to spoken in nested
    // elements.
    Content content = Content::spoken;
    bool sentence = false;
    // Whether the words after the element start a new word.
    bool separates = false;
    // The builder's text size when the element opened, handed to end_sentence at its end.
    std::size_t text_at_start = 0;
    // Text spoken in place of the element's content.
    std::optional<std::string> spoken_instead;
    // Where the element's words start, when it gives their pronunciation: its phones, or
    // its say-as kind and format.
    std::optional<std::size_t> words_begin;
    std::optional<MarkupPhones> phones;
    std::optional<std::pair<std::string, std::string>> reading;
};

struct Emphasis {
    std::string_view level;
    double rate;
    double semitones;
};
// A rate below 1 is slower: "strong" speaks at 0.8 and 3 semitones higher, while "reduced" is
// faster and lower.
constexpr Emphasis emphasis_levels[] = {
    {"strong", 0.8, 3.0}, {"moderate", 0.9, 1.5}, {"reduced", 1.1, -1.5}, {"none", 1.0, 0.0}};

// Declared ahead because the rule type points to its members; the tables follow the class, and
// start_element, which searches them, follows the tables.
class SsmlReader;

// What an element does when it opens: it may change its frame and the scope of its
// content; `parent` is the frame it opens in (nothing for the root).
using ElementStart = void (SsmlReader::*)(Frame& frame, MarkupScope& scope, const XmlAttributes& attributes,
                                          Frame* parent);

struct ElementRule {
    std::string_view name;
    ElementStart start;
};

// Good for one document: the frames, the element count and the builder are not reset between
// reads.
class SsmlReader final : public XmlHandler {
public:
    SsmlReader(std::string_view kind, std::string_view root, std::size_t max_text_bytes)
        : kind_(kind), root_(root), builder_(max_text_bytes, max_markup_break_milliseconds)
    {
    }

    SpokenMarkup read(std::string_view document)
    {
        try {
            read_xml(document, *this);
        } catch (const XmlError& error) {
            // kind_ is read here, after the root element may have changed it.
            throw MarkupError(std::string(kind_) + ": " + error.what() + " at line " + std::to_string(error.line) +
                              ", column " + std::to_string(error.column));
        }
        return builder_.finish();
    }

    void start_element(const XmlName& name, const XmlAttributes& attributes) override;
    void end_element() override;
    void text(std::string_view characters) override
    {
        // Needs an open element, since the top frame decides scope and content.
        const Frame& frame = frames_.back();
        if (frame.content != Content::silent)
            builder_.add_text(characters, frame.scope, frame.content == Content::spelled);
    }

    // The elements' starts, as the tables below name them.
    void start_info(Frame& frame, MarkupScope&, const XmlAttributes&, Frame*) { frame.content = Content::silent; }
    void start_category(Frame&, MarkupScope&, const XmlAttributes& attributes, Frame* parent)
    {
        // A category counts only directly inside an emotion element; anywhere else it is passed
        // over.
        if (!parent || !parent->emotionml || parent->name != "emotion")
            return;
        const auto category = attributes.find("name");
        if (!category)
            throw std::invalid_argument("<category> without a name");
        // The emotion goes to the parent's scope, already open in the builder, since it must hold
        // for the emotion element's text rather than for the category's own content. A second
        // category overwrites the first.
        builder_.scope(parent->scope).emotion = std::string(*category);
    }
    void start_sentence(Frame& frame, MarkupScope&, const XmlAttributes&, Frame*)
    {
        frame.sentence = true;
        builder_.separate_words();
    }
    void start_break(Frame& frame, MarkupScope&, const XmlAttributes& attributes, Frame*)
    {
        builder_.separate_words();
        // A time wins over a strength, and without either the break lasts 400 milliseconds. The
        // value is read in silent content too, where only adding the break is left out.
        std::uint32_t milliseconds = default_break_milliseconds;
        if (const auto time = attributes.find("time"))
            milliseconds = read_break_time(*time);
        else if (const auto strength = attributes.find("strength"))
            milliseconds = read_break_strength(*strength);
        if (frame.content != Content::silent)
            builder_.add_break(milliseconds);
    }
    void start_prosody(Frame&, MarkupScope& scope, const XmlAttributes& attributes, Frame*)
    {
        if (const auto rate = attributes.find("rate"))
            scope.rate = read_rate(*rate);
        if (const auto pitch = attributes.find("pitch"))
            scope.pitch = read_pitch(*pitch);
        if (const auto volume = attributes.find("volume"))
            scope.volume = read_volume(*volume);
        if (const auto contour = attributes.find("contour"))
            scope.contour = read_contour(*contour);
    }
    void start_emphasis(Frame&, MarkupScope& scope, const XmlAttributes& attributes, Frame*)
    {
        // Without a level the element counts as "moderate": rate 0.9 and 1.5 semitones up.
        const std::string_view level = attributes.find("level").value_or("moderate");
        const auto found = std::find_if(std::begin(emphasis_levels), std::end(emphasis_levels),
                                        [&](const Emphasis& e) { return e.level == level; });
        if (found == std::end(emphasis_levels))
            throw std::invalid_argument("invalid emphasis level \"" + std::string(level) + "\"");
        scope.rate = found->rate;
        scope.pitch = MarkupPitch{std::nullopt, found->semitones, 0.0};
    }
    void start_say_as(Frame& frame, MarkupScope&, const XmlAttributes& attributes, Frame*)
    {
        start_word(frame);
        const std::string_view interpretation = attributes.find("interpret-as").value_or("");
        // Inside silent or spelled content the element only separates words; it gets no reading.
        if (frame.content != Content::spoken)
            return;
        if (interpretation == "characters" || interpretation == "spell-out" || interpretation == "digits") {
            frame.content = Content::spelled;
            return;
        }
        // The content is not known yet, so its kind and format wait in the frame until end_element
        // can read the words.
        frame.words_begin = builder_.next_word_offset();
        frame.reading.emplace(interpretation, attributes.find("format").value_or(""));
    }
    void start_phoneme(Frame& frame, MarkupScope&, const XmlAttributes& attributes, Frame*)
    {
        start_word(frame);
        const auto ph = attributes.find("ph");
        // ph and the alphabet are checked before the content mode is looked at, so a faulty
        // phoneme throws even inside a silent element.
        if (!ph || ph->find_first_not_of(" \t\r\n") == std::string_view::npos)
            throw std::invalid_argument("<phoneme> without ph");
        const PhoneAlphabet alphabet = phone_alphabet_named(attributes.find("alphabet").value_or("ipa"));
        if (frame.content != Content::spoken)
            return;
        builder_.count_pronounced(ph->size());
        frame.words_begin = builder_.next_word_offset();
        frame.phones = MarkupPhones{alphabet, std::string(*ph)};
    }
    void start_sub(Frame& frame, MarkupScope&, const XmlAttributes& attributes, Frame*)
    {
        const auto alias = attributes.find("alias");
        if (!alias)
            throw std::invalid_argument("<sub> without an alias");
        start_word(frame);
        // start_element speaks the alias, because the scope it belongs to is not open yet.
        frame.spoken_instead = std::string(*alias);
    }
    void start_mark(Frame& frame, MarkupScope&, const XmlAttributes& attributes, Frame*)
    {
        const auto mark = attributes.find("name");
        if (!mark)
            throw std::invalid_argument("<mark> without a name");
        if (frame.content != Content::silent)
            builder_.add_mark(std::string(*mark));
    }
    void start_voice(Frame& frame, MarkupScope& scope, const XmlAttributes& attributes, Frame*)
    {
        start_word(frame);
        if (const auto voice = attributes.find("name"))
            scope.voice = std::string(*voice);
    }
    // Only separates words: start_element takes xml:lang from every element.
    void start_lang(Frame& frame, MarkupScope&, const XmlAttributes&, Frame*) { start_word(frame); }
    void start_silent(Frame& frame, MarkupScope&, const XmlAttributes&, Frame*) { frame.content = Content::silent; }

private:
    // The element's content is a word of its own, apart from the text on either side.
    void start_word(Frame& frame)
    {
        frame.separates = true;
        builder_.separate_words();
    }

    // Both are views, so what they point to must outlive the reader; the entry points pass
    // constants or nothing.
    std::string_view kind_;
    std::string_view root_;
    MarkupBuilder builder_;
    std::size_t element_count_ = 0;
    std::vector<Frame> frames_;
};

// EmotionML's elements (in its namespace, or in none).
constexpr ElementRule emotionml_elements[] = {
    {"info", &SsmlReader::start_info},
    {"category", &SsmlReader::start_category},
};

// SSML's elements; any other element's content is spoken as it stands.
constexpr ElementRule ssml_elements[] = {
    {"p", &SsmlReader::start_sentence},
    {"s", &SsmlReader::start_sentence},
    {"break", &SsmlReader::start_break},
    {"prosody", &SsmlReader::start_prosody},
    {"emphasis", &SsmlReader::start_emphasis},
    {"say-as", &SsmlReader::start_say_as},
    {"sub", &SsmlReader::start_sub},
    {"phoneme", &SsmlReader::start_phoneme},
    {"mark", &SsmlReader::start_mark},
    {"voice", &SsmlReader::start_voice},
    {"lang", &SsmlReader::start_lang},
    {"desc", &SsmlReader::start_silent},
    {"meta", &SsmlReader::start_silent},
    {"metadata", &SsmlReader::start_silent},
    {"lexicon", &SsmlReader::start_silent},
};

// Names EmotionML uses without its namespace, read as EmotionML's.
bool is_emotionml_name(std::string_view name)
{
    return name == "emotion" || name == "category" || name == "emotionml" || name == "info";
}

template <std::size_t count>
ElementStart find_start(const ElementRule (&rules)[count], std::string_view name)
{
    const auto found = std::find_if(std::begin(rules), std::end(rules), [&](const ElementRule& rule) {
        return rule.name == name;
    });
    // Null when no rule has the name, which the caller takes as nothing to do.
    return found == std::end(rules) ? nullptr : found->start;
}

void SsmlReader::start_element(const XmlName& name, const XmlAttributes& attributes)
{
    if (frames_.size() >= max_markup_depth)
        throw std::invalid_argument("elements nested deeper than " + std::to_string(max_markup_depth));
    // Counts every element of the document, closed ones included, while the check above counts
    // only those open.
    if (++element_count_ > max_markup_elements)
        throw std::invalid_argument("more than " + std::to_string(max_markup_elements) + " elements");
    const bool known_space = name.space.empty() || name.space == ssml_namespace || name.space == emotionml_namespace;
    // With no root given, either root is accepted and sets kind_, so that later errors name it.
    // With one given, the first branch is passed over and the name must match.
    if (frames_.empty()) {
        // A reader of either kind names the kind its root element shows.
        if (root_.empty() && known_space && (name.local == ssml_root || name.local == emotionml_root))
            kind_ = name.local == ssml_root ? ssml_kind : emotionml_kind;
        else if (name.local != root_ || !known_space)
            throw std::invalid_argument("the root element must be <" + std::string(root_.empty() ? ssml_root : root_) +
                                        ">" +
                                        (root_.empty() ? " or <" + std::string(emotionml_root) + ">" : std::string()));
    }

    Frame frame;
    frame.name = known_space ? std::string(name.local) : std::string();
    // The namespace decides first; without one, a few names alone mark EmotionML, so a bare info
    // element is silent in SSML too.
    frame.emotionml = name.space == emotionml_namespace || (name.space.empty() && is_emotionml_name(name.local));
    frame.content = frames_.empty() ? Content::spoken : frames_.back().content;
    frame.text_at_start = builder_.text_size();
    // Points into frames_, so it holds only until the push at the end of this method.
    Frame* parent = frames_.empty() ? nullptr : &frames_.back();
    MarkupScope scope;
    scope.parent = parent ? parent->scope : 0;
    if (const auto language = attributes.find("lang", xml_namespace))
        scope.language = std::string(*language);

    if (const ElementStart start = frame.emotionml ? find_start(emotionml_elements, frame.name)
                                                   : find_start(ssml_elements, frame.name))
        (this->*start)(frame, scope, attributes, parent);
    // Opened after the start method, whose changes to the scope would otherwise be lost, and
    // before the alias, which needs the scope's handle.
    frame.scope = builder_.open_scope(std::move(scope));
    if (frame.spoken_instead) {
        if (frame.content != Content::silent)
            builder_.add_text(*frame.spoken_instead, frame.scope, frame.content == Content::spelled);
        // The alias has been added, so the element's own text and that of its children is left
        // out.
        frame.content = Content::silent;
    }
    frames_.push_back(std::move(frame));
}

void SsmlReader::end_element()
{
    const Frame frame = std::move(frames_.back());
    frames_.pop_back();
    builder_.close_scope(frame.scope);
    // An element that added no words gives no pronunciation.
    if (frame.words_begin && builder_.text_size() > *frame.words_begin) {
        MarkupPronunciation pronunciation{*frame.words_begin, builder_.text_size(), frame.phones, std::nullopt};
        // The reading works on the builder's text, not on the raw characters. If it gives nothing
        // and there are no phones, no pronunciation is added and the words are spoken as they
        // stand.
        if (frame.reading)
            pronunciation.reading =
                read_say_as(frame.reading->first, frame.reading->second,
                            std::string_view(builder_.text()).substr(pronunciation.begin, pronunciation.end - pronunciation.begin));
        if (pronunciation.phones || pronunciation.reading)
            builder_.add_pronunciation(std::move(pronunciation));
    }
    // Runs after the pronunciation's end is taken, and keeps the text that follows out of the
    // element's last word.
    if (frame.separates)
        builder_.separate_words();
    if (frame.sentence)
        builder_.end_sentence(frame.text_at_start, frame.scope);
}

} // namespace

SpokenMarkup read_ssml(std::string_view document, std::size_t max_text_bytes)
{
    return SsmlReader(ssml_kind, ssml_root, max_text_bytes).read(document);
}

SpokenMarkup read_emotionml(std::string_view document, std::size_t max_text_bytes)
{
    return SsmlReader(emotionml_kind, emotionml_root, max_text_bytes).read(document);
}

SpokenMarkup read_markup(std::string_view document, std::size_t max_text_bytes)
{
    // An empty root accepts either kind; errors met before the root element name SSML.
    return SsmlReader(ssml_kind, {}, max_text_bytes).read(document);
}

} // namespace tts
