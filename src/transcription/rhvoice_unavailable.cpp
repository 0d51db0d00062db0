// Built when the project is configured without an RHVoice build.
#include "transcription/rhvoice_analyzer.h"

#include <stdexcept>

namespace tts {

struct RhvoiceAnalyzer::Engine {};

RhvoiceAnalyzer::RhvoiceAnalyzer() = default;
RhvoiceAnalyzer::~RhvoiceAnalyzer() = default;

std::string RhvoiceAnalyzer::labels(const std::string&, const std::string&)
{
    throw std::runtime_error("RHVoice support is not available in this build");
}

RhvoiceAnalyzer::Analysis RhvoiceAnalyzer::analyse(const std::string& text, const std::string& language)
{
    return {labels(text, language), {}};
}

// The analysis itself reports the missing support.
void RhvoiceAnalyzer::check_language(const std::string&) {}

} // namespace tts
