/*
 * Turns a voice node's pronunciation lexicons into Festival commands and bundles them with the
 * script, the encoding and the phone table. The encoding and the phone table are settled first,
 * because the lexemes are converted with them; the lexicons then follow in key order and their
 * commands are joined into one text. The listing of pronunciation files resolves its paths through
 * the same helpers without opening anything, so it names the same files that the setup reads.
 */
#include "voice/festival_setup.h"

#include "markup/phone_alphabet.h"
#include "markup/pls_reader.h"
#include "transcription/festival_scheme.h"
#include "voice/file_bytes.h"

#include <algorithm>
#include <stdexcept>

namespace tts {
namespace {

constexpr std::string_view lexicon_key = "lexicon";
constexpr std::string_view phones_key = "festival.phones";

std::filesystem::path from_config_dir(const std::filesystem::path& config_dir, const std::string& path)
{
    const std::filesystem::path file(path);
    return file.is_absolute() ? file : config_dir / file;
}

std::vector<std::filesystem::path> lexicon_files(const std::filesystem::path& config_dir,
                                                 const ConfigTree& voice_node)
{
    std::vector<std::filesystem::path> files;
    // The children are walked one by one because the key may be repeated; a lookup by key would
    // yield a single file.
    for (const auto& [key, value] : voice_node)
        if (key == lexicon_key)
            files.push_back(from_config_dir(config_dir, value.data()));
    return files;
}

// The commands of one lexicon file; `aliases` is set when they hold one.
std::string lexicon_commands(const std::filesystem::path& file, const PhoneSet* phones, FestivalEncoding encoding,
                             bool& aliases)
{
    const std::optional<std::string> document = read_file_bytes(file);
    if (!document)
        throw std::runtime_error(file.string() + ": cannot be read");
    std::string commands;
    for (const PlsLexeme& lexeme : read_pls(*document, file.string()).lexemes) {
        // Always throws, so the code after a call to it can rely on the condition it checked, such
        // as `phones` not being null.
        const auto refuse = [&](const std::string& what) {
            throw std::runtime_error(file.string() + ":" + std::to_string(lexeme.line) + ": " + what);
        };
        Pronunciation pronunciation;
        if (lexeme.kind == PlsLexeme::Kind::phoneme) {
            // A missing phone table matters only here, so a voice whose lexicons hold nothing but
            // aliases works without one.
            if (!phones)
                refuse("the voice has no phone table (festival.phones) for its phonemes");
            try {
                pronunciation = phones->transcribe(lexeme.text, phone_alphabet_named(lexeme.alphabet));
            } catch (const std::exception& error) {
                // Whatever was thrown for the alphabet or the symbols leaves as a
                // std::runtime_error that begins with the lexicon's path and the lexeme's line.
                refuse(error.what());
            }
        }
        // The flag is only ever raised: the caller passes the same variable for each lexicon, and
        // one alias in any of them must be remembered.
        aliases = aliases || lexeme.kind == PlsLexeme::Kind::alias;
        for (const std::string& grapheme : lexeme.graphemes) {
            // Checked on the grapheme as written, before encoding. Each grapheme of a lexeme gets
            // its own command, so two spellings with one phoneme give two entries with the same
            // pronunciation.
            if (grapheme.empty() || grapheme.find_first_of(" \t\r\n") != std::string::npos)
                refuse("a grapheme of other than one word: \"" + grapheme + "\" (Festival's lexicon holds words)");
            const std::string word = festival_text(grapheme, encoding);
            commands += lexeme.kind == PlsLexeme::Kind::phoneme
                            ? lexicon_entry_command(word, pronunciation)
                            : lexicon_alias_command(word, festival_text(lexeme.text, encoding));
        }
    }
    return commands;
}

} // namespace

std::vector<std::filesystem::path> pronunciation_files(const std::filesystem::path& config_dir,
                                                       const ConfigTree& voice_node)
{
    std::vector<std::filesystem::path> files = lexicon_files(config_dir, voice_node);
    const std::string table = read_text(voice_node, std::string(phones_key), "");
    if (!table.empty())
        files.push_back(from_config_dir(config_dir, table));
    return files;
}

FestivalSetup read_festival_setup(const std::filesystem::path& config_dir, const ConfigTree& voice_node)
{
    FestivalSetup setup;
    setup.encoding = festival_encoding_named(
        read_text(voice_node, "festival.encoding", std::string(default_festival_encoding_name)));
    // An empty name counts as no table and leaves `phones` without a value.
    if (const std::string table = read_text(voice_node, std::string(phones_key), ""); !table.empty())
        setup.phones = PhoneSet::read(from_config_dir(config_dir, table));
    std::string commands;
    bool aliases = false;
    for (const std::filesystem::path& file : lexicon_files(config_dir, voice_node))
        commands += lexicon_commands(file, setup.phones ? &*setup.phones : nullptr, setup.encoding, aliases);
    // Aliases are analysed by the prelude's text2lab_add_alias.
    if (aliases)
        commands.insert(0, festival_prelude);
    std::string script = read_text(voice_node, "festival.script", "festival/text2lab");
    // Each backslash becomes a slash, so "festival\text2lab" ends up equal to the default. Unlike
    // the table and the lexicons, the script name is not joined to the configuration folder here.
    std::replace(script.begin(), script.end(), '\\', '/');
    setup.script = FestivalScript(std::move(script), std::move(commands));
    return setup;
}

} // namespace tts
