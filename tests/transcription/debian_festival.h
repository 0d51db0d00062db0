#pragma once
// Test support for the demo voices' Festival scripts run by a real Festival program
// (Debian's Festival or the project's tts-festival): where they live, Festival folders
// that run them, the reading of label sequences by line and by phone, and the phrases of
// a phrase source.

#include "transcription/phrase_source.h"
#include "support/test_data.h"

#include "support/temp_dir.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace tts::test {

inline const std::filesystem::path debian_festival = "/usr/bin/festival";
inline const std::filesystem::path debian_library = "/usr/share/festival";

// A program a Festival folder may run as its "festival".
struct FestivalProgram {
    // A test name's suffix.
    std::string name;
    std::filesystem::path path;
    // Whether the voices' scripts compute their feature lines natively in it
    // (tts_feature_lines) rather than through item.feat.
    bool native_lines;
};

// Debian's Festival, under which the scripts read every feature through Scheme, and
// tts-festival, which the demo's runtime folder runs.
inline const std::vector<FestivalProgram> festival_programs = {
    {"DebianFestival", debian_festival, false},
    {"TtsFestival", TTS_FESTIVAL_PATH, true},
};

inline std::ostream& operator<<(std::ostream& stream, const FestivalProgram& program)
{
    return stream << program.name;
}

// Makes `folder` a Festival folder like the demo's, running `program`: "festival" starts it
// with the demo's heap and "lib" links to Debian's Festival library.
inline void make_festival_folder(const std::filesystem::path& folder, const std::filesystem::path& program)
{
    write_file(folder / "festival", "#!/bin/sh\nexec '" + program.string() + "' --heap 1000000 \"$@\"\n");
    std::filesystem::permissions(folder / "festival", std::filesystem::perms::owner_all);
    std::filesystem::create_symlink(debian_library, folder / "lib");
}

// The lines of `text` without their line feeds.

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
