/*
 * Turns punctuation, single characters and key names into words by searching two constant tables
 * that hold an English and a Catalan word side by side. key_text splits a key name at its
 * underscores and hands the parts to key_part_text, which tries a single character, then the word
 * table, then a split at dashes. Single characters go through character_text, which uses
 * punctuation_name at its fullest mode. NameLanguage is passed down through all of these, so the
 * words of one name come out in one language.
 */
#include "speechd_module/spoken_names.h"

#include <array>
#include <cctype>

namespace tts::speechd {
namespace {

// A row is spoken when the mode asked for is at or above its level, which relies on
// PunctuationMode being declared in the order none, some, most, all.
struct PunctuationEntry {
    char character;
    PunctuationMode level; // the least mode that speaks it
    std::string_view english;
    std::string_view catalan;
};

// Holds the 32 ASCII punctuation characters once each. The search stops at the first match, so a
// second row for the same character would have no effect.
constexpr std::array punctuation_table{
    PunctuationEntry{'#', PunctuationMode::some, "number", "coixinet"},
    PunctuationEntry{'$', PunctuationMode::some, "dollar", "dòlar"},
    PunctuationEntry{'%', PunctuationMode::some, "percent", "per cent"},
    PunctuationEntry{'&', PunctuationMode::some, "and", "i"},
    PunctuationEntry{'*', PunctuationMode::some, "star", "asterisc"},
    PunctuationEntry{'+', PunctuationMode::some, "plus", "més"},
    PunctuationEntry{'/', PunctuationMode::some, "slash", "barra"},
    PunctuationEntry{'<', PunctuationMode::some, "less than", "menor que"},
    PunctuationEntry{'=', PunctuationMode::some, "equals", "igual"},
    PunctuationEntry{'>', PunctuationMode::some, "greater than", "major que"},
    PunctuationEntry{'@', PunctuationMode::some, "at", "arrova"},
    PunctuationEntry{'\\', PunctuationMode::some, "backslash", "barra inversa"},
    PunctuationEntry{'^', PunctuationMode::some, "caret", "circumflex"},
    PunctuationEntry{'_', PunctuationMode::some, "underscore", "guió baix"},
    PunctuationEntry{'|', PunctuationMode::some, "bar", "barra vertical"},
    PunctuationEntry{'~', PunctuationMode::some, "tilde", "titlla"},
    PunctuationEntry{'"', PunctuationMode::most, "quote", "cometes"},
    PunctuationEntry{'(', PunctuationMode::most, "left paren", "obre parèntesi"},
    PunctuationEntry{')', PunctuationMode::most, "right paren", "tanca parèntesi"},
    PunctuationEntry{'[', PunctuationMode::most, "left bracket", "obre claudàtor"},
    PunctuationEntry{']', PunctuationMode::most, "right bracket", "tanca claudàtor"},
    PunctuationEntry{'{', PunctuationMode::most, "left brace", "obre clau"},
    PunctuationEntry{'}', PunctuationMode::most, "right brace", "tanca clau"},
    PunctuationEntry{'`', PunctuationMode::most, "grave", "accent greu"},
    PunctuationEntry{';', PunctuationMode::most, "semicolon", "punt i coma"},
    PunctuationEntry{':', PunctuationMode::most, "colon", "dos punts"},
    PunctuationEntry{'.', PunctuationMode::all, "dot", "punt"},
    PunctuationEntry{',', PunctuationMode::all, "comma", "coma"},
    PunctuationEntry{'!', PunctuationMode::all, "exclamation", "exclamació"},
    PunctuationEntry{'?', PunctuationMode::all, "question", "interrogant"},
    PunctuationEntry{'\'', PunctuationMode::all, "apostrophe", "apòstrof"},
    PunctuationEntry{'-', PunctuationMode::all, "dash", "guió"},
};

// The key is compared whole and with its case, so "Tab" does not match "tab".
struct WordEntry {
    std::string_view key;
    std::string_view english;
    std::string_view catalan;
};

// SSIP key names that are not said as written.
constexpr std::array key_words{
    WordEntry{"space", "space", "espai"},
    WordEntry{"underscore", "underscore", "guió baix"},
    WordEntry{"double-quote", "double quote", "cometes"},
    WordEntry{"enter", "enter", "retorn"},
    WordEntry{"return", "return", "retorn"},
    WordEntry{"tab", "tab", "tabulador"},
    WordEntry{"escape", "escape", "escapada"},
    WordEntry{"backspace", "backspace", "retrocés"},
    WordEntry{"delete", "delete", "suprimir"},
    WordEntry{"insert", "insert", "inserir"},
    WordEntry{"up", "up", "amunt"},
    WordEntry{"down", "down", "avall"},
    WordEntry{"left", "left", "esquerra"},
    WordEntry{"right", "right", "dreta"},
    WordEntry{"home", "home", "inici"},
    WordEntry{"end", "end", "final"},
    WordEntry{"prior", "page up", "pàgina amunt"},
    WordEntry{"next", "page down", "pàgina avall"},
    WordEntry{"shift", "shift", "majúscules"},
    WordEntry{"control", "control", "control"},
    WordEntry{"alt", "alt", "alt"},
    WordEntry{"kp", "keypad", "teclat numèric"},
    WordEntry{"num-lock", "num lock", "bloqueig numèric"},
    WordEntry{"scroll-lock", "scroll lock", "bloqueig de desplaçament"},
};

constexpr std::string_view english_space = "space";
constexpr std::string_view catalan_space = "espai";

std::string_view in_language(std::string_view english, std::string_view catalan, NameLanguage language)
{
    return language == NameLanguage::catalan ? catalan : english;
}

// A capital beyond ASCII, such as "É", takes two bytes in UTF-8 and is not counted as upper case
// here. The cast matters because std::isupper is undefined for negative char values.
bool is_upper_ascii(std::string_view character) { return character.size() == 1 && std::isupper(static_cast<unsigned char>(character[0])); }

// One part of a key name: a single character as character_text says it, a known word in
// the language, else the part with its dashes as blanks ("f5", "kp-enter" → "keypad enter").
std::string key_part_text(std::string_view part, CapitalsMode capitals, NameLanguage language)
{
    // Comes before the dash split, so that "-" is named as a character.
    if (part.size() == 1)
        return character_text(part, capitals, language);
    // The whole part is looked up before it is split, so "num-lock" finds its own row and in
    // Catalan becomes "bloqueig numèric"; "kp-enter" has no row and is translated piece by piece.
    for (const WordEntry& entry : key_words)
        if (entry.key == part)
            return std::string(in_language(entry.english, entry.catalan, language));
    std::string words;
    std::size_t start = 0;
    // start may equal the size after a trailing dash, as in "kp-"; substr then gives an empty
    // piece, which is skipped.
    while (start <= part.size()) {
        std::size_t dash = part.find('-', start);
        // In "kp--" the first dash, at 2, ends "kp" and start becomes 3. The dash found at 3 is
        // the last character, so it is kept as the piece "-" and the result is "keypad dash".
        if (dash == start && dash + 1 == part.size()) // "kp--": the minus key itself
            dash = std::string_view::npos;
        const std::string_view piece = part.substr(start, dash == std::string_view::npos ? part.npos : dash - start);
        if (!piece.empty()) {
            if (!words.empty())
                words += ' ';
            // A piece equal to the part had no dash to split at, as with "f5". It is kept as
            // written, since passing it on again would recurse without end.
            words += piece == part ? std::string(piece) : key_part_text(piece, capitals, language);
        }
        if (dash == std::string_view::npos)
            break;
        start = dash + 1;
    }
    return words;
}

} // namespace

NameLanguage name_language(std::string_view language_tag)
{
    // The third character must be a separator, so "ca", "ca-ES" and "ca_ES" are Catalan but "cat"
    // is not. The size is tested before index 2 is read, and an empty tag gives English.
    return language_tag.substr(0, 2) == "ca" && (language_tag.size() == 2 || language_tag[2] == '-' || language_tag[2] == '_')
               ? NameLanguage::catalan
               : NameLanguage::english;
}

std::optional<std::string_view> punctuation_name(char character, PunctuationMode mode, NameLanguage language)
{
    // For ':' at level most, the modes most and all give "colon", while some and none give
    // nothing.
    for (const PunctuationEntry& entry : punctuation_table)
        if (entry.character == character)
            return mode >= entry.level && mode != PunctuationMode::none
                       ? std::optional(in_language(entry.english, entry.catalan, language))
                       : std::nullopt;
    return std::nullopt;
}

std::string_view capital_word(NameLanguage language) { return in_language("capital", "majúscula", language); }

std::string character_text(std::string_view character, CapitalsMode capitals, NameLanguage language)
{
    // The blank is not in the punctuation table, and "space" is longer than one character, so both
    // are handled before the lookup.
    if (character == " " || character == "space")
        return std::string(in_language(english_space, catalan_space, language));
    // Asks at mode all whatever the user's punctuation setting is: a character said on its own
    // must not be silent.
    if (character.size() == 1)
        if (const auto name = punctuation_name(character[0], PunctuationMode::all, language))
            return std::string(*name);
    // "A" becomes "capital A" in spell mode. In the other modes, and for characters of several
    // bytes, the text is returned unchanged.
    if (capitals == CapitalsMode::spell && is_upper_ascii(character))
        return std::string(capital_word(language)) + " " + std::string(character);
    return std::string(character);
}

std::string key_text(std::string_view key, CapitalsMode capitals, NameLanguage language)
{
    std::string words;
    std::size_t start = 0;
    // With start at the size the loop ends, so an empty key gives an empty string and the trailing
    // '_' of "shift_" adds nothing.
    while (start < key.size()) {
        // Modifiers are joined by '_'; a key of "_" alone is the character.
        std::size_t underscore = key.find('_', start);
        // In "shift__" the first '_' ends "shift" and start becomes 6, where the next '_' stands.
        // Searching on from 7 finds none, so the part is "_" and the result is "shift underscore".
        if (underscore == start)
            underscore = key.find('_', start + 1);
        const std::string_view part = key.substr(start, underscore == std::string_view::npos ? key.npos : underscore - start);
        if (!words.empty())
            words += ' ';
        // Parts are translated one by one: "control_alt_delete" in Catalan gives "control alt
        // suprimir".
        words += key_part_text(part, capitals, language);
        if (underscore == std::string_view::npos)
            break;
        start = underscore + 1;
    }
    return words;
}

} // namespace tts::speechd
