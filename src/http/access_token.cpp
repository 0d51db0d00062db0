/*
 * Reads the expected token from a file and checks the Authorization header of a request against
 * it.
 */
#include "http/access_token.h"

#include <fstream>
#include <stdexcept>

namespace tts {
namespace {

constexpr std::string_view bearer_prefix = "Bearer ";
constexpr std::string_view blanks = " \t\r\n";

} // namespace

std::string read_access_token(const std::string& file)
{
    std::ifstream input(file);
    std::string line;
    // An empty file fails here too, as there is no line to get; a blank first line is reported
    // below.
    if (!input || !std::getline(input, line))
        throw std::runtime_error("Can't read the access token file '" + file + "'.");
    const std::size_t first = line.find_first_not_of(blanks);
    if (first == std::string::npos)
        throw std::runtime_error("The access token file '" + file + "' holds no token.");
    // For " abc" followed by a carriage return, first is 1 and the last match 3, so three
    // characters are kept.
    return line.substr(first, line.find_last_not_of(blanks) - first + 1);
}

bool bearer_token_matches(std::string_view authorization, std::string_view token)
{
    // The prefix must match exactly, case included; a second blank would count as part of the
    // token.
    if (!authorization.starts_with(bearer_prefix))
        return false;
    const std::string_view offered = authorization.substr(bearer_prefix.size());
    // Every byte of the expected token is compared, whatever the offered one holds.
    unsigned difference = offered.size() == token.size() ? 0U : 1U;
    for (std::size_t i = 0; i < token.size(); ++i) {
        // Positions past the end of a shorter token read as 0; the size test has already set
        // difference.
        const unsigned char offered_byte = i < offered.size() ? static_cast<unsigned char>(offered[i]) : 0U;
        difference |= offered_byte ^ static_cast<unsigned char>(token[i]);
    }
    return difference == 0;
}

} // namespace tts
