/*
 * Reads a phone table into a PhoneSet, and builds the error that names the symbols a transcription
 * asked for in vain. PhoneSet::read takes the table line by line: it splits a line into columns,
 * checks them, enters the symbols in the map of their alphabet and then appends the phone. The
 * maps hold indices into phones_, so the order of that vector must not change afterwards. A
 * malformed line throws, so a caller gets a whole table or none.
 */
#include "transcription/phone_set.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tts {
namespace {

constexpr std::string_view same_name = "-";
constexpr std::size_t table_columns = 5;

// Phone names go to Festival as Scheme symbols: a letter, then letters, digits and "_".
bool is_phone_name(std::string_view name)
{
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return !name.empty() && letter(name.front()) &&
           std::all_of(name.begin(), name.end(), [&](char c) { return letter(c) || digit(c) || c == '_'; });
}

// Two commas in a row give an empty item: "a,,b" becomes "a", "" and "b", and read() refuses the
// line for it.
std::vector<std::string> comma_separated(const std::string& list)
{
    std::vector<std::string> items;
    std::istringstream stream(list);
    for (std::string item; std::getline(stream, item, ',');)
        items.push_back(item);
    return items;
}

std::string joined(const std::vector<std::string>& symbols)
{
    std::string text;
    for (const std::string& symbol : symbols)
        text += (text.empty() ? "" : ", ") + symbol;
    return text;
}

} // namespace

// The base class is initialized before symbols_, so joined() reads the list before it is moved
// from.
PhoneSymbolError::PhoneSymbolError(std::vector<std::string> symbols)
    : FestivalTextError("phonemes the voice cannot say: " + joined(symbols)), symbols_(std::move(symbols))
{
}

PhoneSet PhoneSet::read(const std::filesystem::path& file)
{
    std::ifstream stream(file);
    if (!stream)
        throw std::runtime_error(file.string() + ": cannot be read");
    PhoneSet set;
    std::size_t line_number = 0;
    const auto refuse = [&](const std::string& what) {
        throw std::runtime_error(file.string() + ":" + std::to_string(line_number) + ": " + what);
    };
    for (std::string line; std::getline(stream, line);) {
        ++line_number;
        std::istringstream words(line);
        std::vector<std::string> columns;
        for (std::string word; words >> word;)
            columns.push_back(word);
        if (columns.empty() || columns.front().starts_with('#'))
            continue;
        if (columns.size() != table_columns)
            refuse("a phone needs " + std::to_string(table_columns) + " columns: phone, class, stressed, IPA, X-SAMPA");
        Phone phone;
        phone.name = columns[0];
        // "-" can't clash with a real name, since is_phone_name demands a leading letter.
        phone.stressed = columns[2] == same_name ? columns[0] : columns[2];
        if (!is_phone_name(phone.name) || !is_phone_name(phone.stressed))
            refuse("phone names are a letter followed by letters, digits and _");
        if (columns[1] == "vowel")
            phone.kind = PhoneClass::vowel;
        else if (columns[1] == "glide")
            phone.kind = PhoneClass::glide;
        else if (columns[1] != "consonant")
            refuse("a phone's class is vowel, consonant or glide, not \"" + columns[1] + "\"");
        // The pairs hold pointers, so the loop fills the set's own maps and not copies.
        for (const auto& [list, symbols] : {std::pair{&columns[3], &set.ipa_}, std::pair{&columns[4], &set.x_sampa_}}) {
            for (const std::string& symbol : comma_separated(*list)) {
                if (symbol.empty())
                    refuse("an empty symbol");
                // The phone is appended only after this loop, so the present size is the index it
                // will get: 0 for the first phone. A symbol may stand in both alphabets, but only
                // once in each.
                if (!symbols->phones.emplace(symbol, set.phones_.size()).second)
                    refuse("the symbol " + symbol + " is given twice");
                // Counted in bytes, as transcribe() starts its longest match at this length and
                // shortens it from there.
                symbols->longest = std::max(symbols->longest, symbol.size());
            }
        }
        set.phones_.push_back(std::move(phone));
    }
    if (set.phones_.empty())
        throw std::runtime_error(file.string() + ": holds no phone");
    return set;
}

} // namespace tts
