#pragma once
// Test support for the demo voices' Festival scripts run by Debian's Festival: where it
// lives, the reading of label sequences by line and by phone, and the phrases of a
// phrase source.

#include "transcription/phrase_source.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tts::test {

inline const std::filesystem::path debian_festival = "/usr/bin/festival";
inline const std::filesystem::path debian_library = "/usr/share/festival";

// Makes `folder` a Festival folder like the demo's: "festival" and "lib" link to Debian's.
inline void link_debian_festival(const std::filesystem::path& folder)
{
    std::filesystem::create_symlink(debian_festival, folder / "festival");
    std::filesystem::create_symlink(debian_library, folder / "lib");
}

// The lines of `text` without their line feeds.
inline std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// The phone of each label: between its first "-" and "+".
inline std::vector<std::string> phones(const std::string& labels)
{
    std::vector<std::string> result;
    for (const std::string& label : lines_of(labels)) {
        const std::size_t from = label.find('-') + 1;
        result.push_back(label.substr(from, label.find('+') - from));
    }
    return result;
}

// Every phrase `source` gives, in order.
inline std::vector<std::string> all_phrases(PhraseSource& source)
{
    std::vector<std::string> phrases;
    for (std::string phrase = source.next_phrase(); !phrase.empty(); phrase = source.next_phrase())
        phrases.push_back(std::move(phrase));
    return phrases;
}

// The phrases put together.
inline std::string joined(const std::vector<std::string>& phrases)
{
    std::string whole;
    for (const std::string& phrase : phrases)
        whole += phrase;
    return whole;
}

} // namespace tts::test
