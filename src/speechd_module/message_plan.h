#pragma once
// A message from speech-dispatcher (an SSML document: escaped text with "__spd_" marks
// between sentences, or whatever markup a client sent) as the server requests that speak
// it, in order, with the marks between them.
//
// A document of text and marks only is cut at speech-dispatcher's own "__spd_" marks
// into plain-text requests, which the server streams phrase by phrase; a piece holding
// other marks goes as a small SSML document, so that those marks fall where they stand.
// A document with any other markup goes whole, as SSML. The text is rewritten for the
// punctuation and spelling settings in every case.

#include "speechd_module/module_settings.h"
#include "speechd_module/spoken_names.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tts::speechd {

// A message the module cannot read (a tag without its '>', a mark without a name).
class MessageError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

struct SpeechStep {
    enum class Kind { text, ssml, mark };
    Kind kind;
    std::string value; // the text, the document, or the mark's name
    bool operator==(const SpeechStep&) const = default;
};

inline constexpr std::string_view module_mark_prefix = "__spd_";
// The server's bound on one request's text; longer plain text is cut at blanks.
inline constexpr std::size_t request_text_bytes = 16384;

std::vector<SpeechStep> plan_message(std::string_view document, const ModuleSettings& settings);

// The text as it is to be said: punctuation names for the punctuation mode, every
// character on its own in spelling mode.
std::string spoken_text(std::string_view text, const ModuleSettings& settings);

// &, < and > (and quotes) as XML entities.
std::string escape_xml(std::string_view text);

} // namespace tts::speechd
