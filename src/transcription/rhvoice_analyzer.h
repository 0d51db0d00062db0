#pragma once
// Text analysis with the RHVoice library: an engine made from the data directory
// "rh-data" and the configuration directory "rh-config" (relative to the working
// directory), created on first use and kept; retried on the next call when creation
// failed. The data may hold several languages; each call names the one it wants by its
// two- or three-letter code ("en", "rus"), matched against the languages of the enabled
// RHVoice voices; an empty code stands for the only language those voices speak.

#include <memory>
#include <string>
#include <vector>

namespace tts {

class RhvoiceAnalyzer {
public:
    RhvoiceAnalyzer();
    ~RhvoiceAnalyzer();
    RhvoiceAnalyzer(const RhvoiceAnalyzer&) = delete;
    RhvoiceAnalyzer& operator=(const RhvoiceAnalyzer&) = delete;

    // The label sequence of `text` (valid UTF-8) in `language`: every sentence's
    // "Segment" items labelled by the language's HTS label generator, one label per line.
    // Throws when no enabled voice speaks `language`, or, for an empty one, when the
    // voices speak several languages.
    std::string labels(const std::string& text, const std::string& language);

    struct Analysis {
        std::string labels;
        // For each label, the index from 0 of the blank-separated token of the text its
        // word came from, -1 for a pause.
        std::vector<int> segment_tokens;
    };
    // The labels of `text` as labels() gives them, with the token of each.
    Analysis analyse(const std::string& text, const std::string& language);

    // Throws what labels() would throw for `language` before it reads any text.
    void check_language(const std::string& language);

private:
    struct Engine;
    Analysis analysis(const std::string& text, const std::string& language, bool with_tokens);
    // The engine, made now when there is none yet.
    Engine& created_engine();

    std::unique_ptr<Engine> engine;
};

} // namespace tts
