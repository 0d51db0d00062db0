#include "transcription/phone_set.h"

#include <algorithm>
#include <span>
#include <stdexcept>

namespace tts {
namespace {

// What a transcription's marks between phones say.
enum class Boundary { none, syllable, stressed };

struct Mark {
    std::string_view text;
    Boundary boundary;
};

constexpr Mark ipa_marks[] = {{"\xCB\x88", Boundary::stressed}, // primary stress
                              {"\xCB\x8C", Boundary::stressed}, // secondary stress
                              {".", Boundary::syllable},
                              {" ", Boundary::syllable}};
constexpr Mark x_sampa_marks[] = {
    {"\"", Boundary::stressed}, {"%", Boundary::stressed}, {".", Boundary::syllable}, {" ", Boundary::syllable}};

// IPA tie bars (above, below) and the undertie: they join symbols the table writes together.
constexpr std::string_view ipa_ties[] = {"\xCD\xA1", "\xCD\x9C", "\xE2\x80\xBF"};
constexpr std::string_view ipa_length = "\xCB\x90";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The bytes of the UTF-8 sequence starting at `text`'s first byte (1 for a stray byte).
std::size_t sequence_length(std::string_view text)
{
    const auto lead = static_cast<unsigned char>(text.front());
    const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return std::min(length, text.size());
}

// Combining diacritics (U+0300 to U+036F) belong to the symbol before them.
bool starts_with_combining_mark(std::string_view text)
{
    if (text.size() < 2)
        return false;
    const auto lead = static_cast<unsigned char>(text[0]);
    const auto next = static_cast<unsigned char>(text[1]);
    return (lead == 0xCC && next >= 0x80) || (lead == 0xCD && next < 0xB0);
}

// The IPA as the table writes it: no ties, ":" as the length mark, blanks as one blank.
std::string normalized(std::string_view transcription, PhoneAlphabet alphabet)
{
    std::string text;
    for (std::size_t i = 0; i < transcription.size();) {
        const std::string_view rest = transcription.substr(i);
        if (is_blank(rest.front())) {
            text += ' ';
            ++i;
            continue;
        }
        if (alphabet == PhoneAlphabet::ipa) {
            const auto tie = std::find_if(std::begin(ipa_ties), std::end(ipa_ties),
                                          [&](std::string_view t) { return rest.starts_with(t); });
            if (tie != std::end(ipa_ties)) {
                i += tie->size();
                continue;
            }
            if (rest.front() == ':') {
                text += ipa_length;
                ++i;
                continue;
            }
        }
        text += rest.front();
        ++i;
    }
    return text;
}

} // namespace

Pronunciation PhoneSet::transcribe(std::string_view transcription, PhoneAlphabet alphabet) const
{
    const std::string text = normalized(transcription, alphabet);
    const Symbols& table = symbols(alphabet);
    const std::span<const Mark> marks = alphabet == PhoneAlphabet::ipa ? std::span<const Mark>(ipa_marks)
                                                                        : std::span<const Mark>(x_sampa_marks);
    // Parts between marks: their phones (indices into phones_) and whether a stress mark
    // opens them.
    struct Part {
        std::vector<std::size_t> phones;
        bool stressed = false;
    };
    std::vector<Part> parts(1);
    std::vector<std::string> unknown;
    bool any_stress = false;
    for (std::size_t i = 0; i < text.size();) {
        const std::string_view rest = std::string_view(text).substr(i);
        const auto mark = std::find_if(marks.begin(), marks.end(), [&](const Mark& m) { return rest.starts_with(m.text); });
        if (mark != marks.end()) {
            if (!parts.back().phones.empty())
                parts.emplace_back();
            if (mark->boundary == Boundary::stressed) {
                parts.back().stressed = true;
                any_stress = true;
            }
            i += mark->text.size();
            continue;
        }
        std::size_t length = std::min(table.longest, rest.size());
        while (length > 0 && !table.phones.contains(rest.substr(0, length)))
            --length;
        if (length > 0) {
            parts.back().phones.push_back(table.phones.find(rest.substr(0, length))->second);
            i += length;
            continue;
        }
        std::size_t symbol = sequence_length(rest);
        while (starts_with_combining_mark(rest.substr(symbol)))
            symbol += 2;
        const std::string name(rest.substr(0, symbol));
        if (std::find(unknown.begin(), unknown.end(), name) == unknown.end())
            unknown.push_back(name);
        i += symbol;
    }
    if (!unknown.empty())
        throw PhoneSymbolError(std::move(unknown));

    Pronunciation pronunciation;
    // Phones before the first vowel of the transcription open the syllable of that vowel.
    std::vector<std::size_t> onset;
    for (Part& part : parts) {
        if (part.phones.empty())
            continue;
        std::vector<std::size_t> vowels;
        for (std::size_t p = 0; p < part.phones.size(); ++p)
            if (phones_[part.phones[p]].kind == PhoneClass::vowel)
                vowels.push_back(p);
        if (vowels.empty()) {
            // A part without a vowel belongs to the syllable before it.
            if (pronunciation.empty())
                onset.insert(onset.end(), part.phones.begin(), part.phones.end());
            else
                for (const std::size_t phone : part.phones)
                    pronunciation.back().phones.push_back(phones_[phone].name);
            continue;
        }
        // Cut before the last consonant ahead of each vowel after the first.
        std::vector<std::size_t> cuts{0};
        for (std::size_t v = 1; v < vowels.size(); ++v)
            cuts.push_back(vowels[v] - vowels[v - 1] > 1 ? vowels[v] - 1 : vowels[v]);
        cuts.push_back(part.phones.size());
        for (std::size_t s = 0; s + 1 < cuts.size(); ++s) {
            Syllable syllable;
            syllable.stressed = s == 0 && (part.stressed || (!any_stress && pronunciation.empty()));
            if (pronunciation.empty())
                for (const std::size_t phone : onset)
                    syllable.phones.push_back(phones_[phone].name);
            for (std::size_t p = cuts[s]; p < cuts[s + 1]; ++p) {
                const Phone& phone = phones_[part.phones[p]];
                syllable.phones.push_back(syllable.stressed && phone.kind == PhoneClass::vowel ? phone.stressed
                                                                                                : phone.name);
            }
            pronunciation.push_back(std::move(syllable));
        }
    }
    if (pronunciation.empty()) {
        if (onset.empty())
            throw std::invalid_argument("a transcription without a phone");
        // Consonants only: one syllable, as Festival makes of them.
        Syllable syllable{{}, true};
        for (const std::size_t phone : onset)
            syllable.phones.push_back(phones_[phone].name);
        pronunciation.push_back(std::move(syllable));
    }
    return pronunciation;
}

} // namespace tts
