/*
 * Cuts each text of the shared table at the spans utterance_spans gives and compares the pieces
 * with the expected utterances.
 */
#include "transcription/utterance_breaks.h"

#include "utterance_break_cases.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tts {
namespace {

std::vector<std::string> utterances_of(const std::string& text)
{
    std::vector<std::string> utterances;
    // A span holds offsets into the text, its end exclusive, so its length is end - begin.
    for (const TextSpan& span : utterance_spans(text))
        utterances.push_back(text.substr(span.begin, span.end - span.begin));
    return utterances;
}

TEST(UtteranceBreaks, CutWhereFestivalsEndOfUtteranceRulesCut)
{
    for (const test::UtteranceCase& c : test::utterance_cases())
        EXPECT_EQ(utterances_of(c.text), c.utterances) << c.name;
}

} // namespace
} // namespace tts
