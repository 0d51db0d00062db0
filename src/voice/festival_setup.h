#pragma once
// What a festival-mode voice entry gives its Festival processes besides the text: its
// script, its phone table (festival.phones: the IPA and X-SAMPA symbols of the phones its
// front end says, see voices/phones) and the entries of its pronunciation lexicons (each
// `lexicon` key a PLS file). Relative paths of the table and the lexicons are taken from
// config.cf's folder. A lexeme's phoneme becomes a lexicon entry of the voice's phones;
// its alias becomes an entry said as the alias is said.

#include "transcription/festival_encoding.h"
#include "transcription/festival_script.h"
#include "transcription/phone_set.h"
#include "voice/configuration.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tts {

// The files the entry's pronunciations are read from: its phone table and its lexicons.
std::vector<std::filesystem::path> pronunciation_files(const std::filesystem::path& config_dir,
                                                       const ConfigTree& voice_node);

struct FestivalSetup {
    // The script with the commands that add the lexicons' entries (in the order of the
    // lexicon keys and of their lexemes; Festival finds a word's latest entry first),
    // words and aliases in `encoding`.
    FestivalScript script;
    // Nothing when the entry names no phone table.
    std::optional<PhoneSet> phones;
    // What the script's front end reads (festival.encoding).
    FestivalEncoding encoding = FestivalEncoding::utf8;
};

// Throws std::invalid_argument for an unknown encoding, std::runtime_error "<file>:
// <what>" for a phone table or lexicon that cannot be read and "<file>:<line>: <what>"
// for a malformed one, a phoneme in an unknown alphabet or with a symbol the phone
// table lacks (naming it), a phoneme without a phone table, or a grapheme of several
// words.
FestivalSetup read_festival_setup(const std::filesystem::path& config_dir, const ConfigTree& voice_node);

} // namespace tts
