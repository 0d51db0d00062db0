#pragma once
// What a new Festival process of a voice is sent before its first analysis: the voice's
// script file, the server's prelude (see festival_prelude.h), then the Scheme commands that
// add the voice's lexicon entries. Processes are shared by the voices with equal scripts:
// the key tells apart two scripts whose files or lexicon entries differ, so a process that
// took one voice's lexicon never serves a voice without it.

#include <string>

namespace tts {

class FestivalScript {
public:
    // A script without lexicon entries (a path converts, for the callers that have no lexicon).
    FestivalScript(std::string path = {}, std::string lexicon = {});

    // The script file, as the voice entry names it.
    const std::string& path() const { return path_; }
    // Scheme commands run after the prelude; empty without a lexicon.
    const std::string& lexicon() const { return lexicon_; }
    // The path, and with a lexicon its length and digest.
    const std::string& key() const { return key_; }

    bool operator==(const FestivalScript& other) const { return key_ == other.key_; }

private:
    std::string path_;
    std::string lexicon_;
    std::string key_;
};

} // namespace tts
