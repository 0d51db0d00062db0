/*
 * Maps an alphabet's written name to its enum value, comparing a lowercased copy so that "X-SAMPA"
 * matches, while the error quotes the name as given.
 */
#include "markup/phone_alphabet.h"

#include "platform/ascii_case.h"

#include <stdexcept>
#include <string>

namespace tts {

PhoneAlphabet phone_alphabet_named(std::string_view name)
{
    const std::string lower = ascii_lower(name);
    if (lower == "ipa")
        return PhoneAlphabet::ipa;
    if (lower == "x-sampa")
        return PhoneAlphabet::x_sampa;
    throw std::invalid_argument("unknown phonetic alphabet \"" + std::string(name) + "\" (ipa or x-sampa)");
}

} // namespace tts
