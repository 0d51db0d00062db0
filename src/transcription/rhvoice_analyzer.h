#pragma once
// Text analysis with the RHVoice library: an engine made from the data directory
// "rh-data" and the configuration directory "rh-config" (relative to the working
// directory), created on first use and kept; retried on the next call when creation
// failed.

#include <memory>
#include <string>

namespace tts {

class RhvoiceAnalyzer {
public:
    RhvoiceAnalyzer();
    ~RhvoiceAnalyzer();
    RhvoiceAnalyzer(const RhvoiceAnalyzer&) = delete;
    RhvoiceAnalyzer& operator=(const RhvoiceAnalyzer&) = delete;

    // The label sequence of `text` (valid UTF-8): every sentence's "Segment" items
    // labelled by the language's HTS label generator, one label per line.
    std::string labels(const std::string& text);

private:
    struct Engine;
    std::unique_ptr<Engine> engine;
};

} // namespace tts
