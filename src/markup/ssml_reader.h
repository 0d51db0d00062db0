#pragma once
// Reads SSML documents (with EmotionML's emotion element inside) and EmotionML documents
// into the text to speak and its settings, breaks, marks and pronunciations. The XML is
// read as xml_reader.h reads it (no document type declarations, so no entities beyond
// XML's five and no external ones), at most max_markup_depth nested and
// max_markup_elements elements. Of nested pronunciations the outer one holds.
//
// | Element | What it does |
// |---|---|
// | speak | the root; its xml:lang, like any element's, sets the language of its content |
// | p, s | a paragraph or sentence: ends with a full stop when its text ends without . ! or ? |
// | break | a pause of its time, else of its strength (medium when neither is given) |
// | prosody | rate, pitch, volume and contour of its content (markup_values.h), nested ones combined |
// | emphasis | strong: rate 0.8 and +3 st; moderate (default): rate 0.9 and +1.5 st; reduced: rate 1.1 and -1.5 st; none: nothing |
// | say-as | interpret-as characters, spell-out or digits: its text spoken character by character; date, time, cardinal, ordinal, telephone, currency: a reading of its words (say_as.h); otherwise as it stands |
// | phoneme | its ph (alphabet ipa, the default, or x-sampa) is the pronunciation of its words |
// | sub | its alias is spoken in place of its content |
// | mark | a named point before the next word |
// | voice | its name is the voice of its content |
// | lang | its xml:lang is the language of its content |
// | audio | its content is spoken |
// | desc, meta, metadata, lexicon | nothing is spoken (a lexicon is never opened) |
// | emotion (EmotionML) | its category child names the emotion of its content |
// | info (EmotionML) | nothing is spoken |
// | any other element | its content is spoken |

#include "markup/spoken_markup.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace tts {

inline constexpr std::size_t max_markup_depth = 64;
inline constexpr std::size_t max_markup_elements = 20000;
// The silence all breaks of a document may add together.
inline constexpr std::uint32_t max_markup_break_milliseconds = 60000;

// The document cannot be spoken; what() is what the client is told:
// "SSML: <what> at line L, column C" (or "EmotionML: ...").
class MarkupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A document whose root is speak (in SSML's namespace or none). Throws MarkupError, also
// when its text would exceed `max_text_bytes` or its breaks max_markup_break_milliseconds.
SpokenMarkup read_ssml(std::string_view document, std::size_t max_text_bytes);

// A document whose root is emotionml (in EmotionML's namespace or none), read as read_ssml
// reads its content.
SpokenMarkup read_emotionml(std::string_view document, std::size_t max_text_bytes);

// A document of either kind, as its root element shows (an error before the root is
// named as SSML's).
SpokenMarkup read_markup(std::string_view document, std::size_t max_text_bytes);

} // namespace tts
