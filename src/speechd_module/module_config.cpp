/*
 * Turns the text of a configuration file into a ModuleConfig, one line at a time. Each line is
 * split into words, the first word picks the key without regard to case, and the number of values
 * is checked before they are stored. read_module_config loads the file and passes its directory on
 * as the base for a relative token path. A malformed line throws ConfigError, while a line with an
 * unknown key is kept whole in ignored_lines and parsing goes on.
 */
#include "speechd_module/module_config.h"

#include "platform/ascii_case.h"

#include <fstream>
#include <sstream>

namespace tts::speechd {
namespace {

// The words of a line: blank-separated, a quoted word kept whole; a '#' outside quotes
// ends the line.
std::vector<std::string> words_of(std::string_view line, int number)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            const std::size_t close = line.find('"', i + 1);
            if (close == line.npos)
                throw ConfigError("line " + std::to_string(number) + ": a quote without its end");
            // There are no escapes: the word runs to the very next quote, blanks and '#' included,
            // and a pair of quotes with nothing between gives an empty word.
            words.emplace_back(line.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            // The character at i is none of the delimiters here, so the word has at least one
            // character and the loop always advances.
            const std::size_t end = std::min(line.find_first_of(" \t\r#\"", i), line.size());
            words.emplace_back(line.substr(i, end - i));
            i = end;
        }
    }
    return words;
}

std::string first_line_of(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::string line;
    if (!file || !std::getline(file, line))
        throw ConfigError("cannot read the token file " + path.string());
    // A CRLF line end or trailing blanks would otherwise become part of the token.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

} // namespace

ModuleConfig parse_module_config(std::string_view text, const std::filesystem::path& base)
{
    ModuleConfig config;
    std::istringstream lines{std::string(text)};
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        const std::vector<std::string> words = words_of(line, number);
        if (words.empty())
            continue;
        const std::string key = ascii_lower(words[0]);
        // The key counts as a word: AddVoice "en" "FEMALE1" "slt" is four words and passes
        // expect(3). It must run before words[1] and later are read.
        const auto expect = [&](std::size_t count) {
            if (words.size() != count + 1)
                throw ConfigError("line " + std::to_string(number) + ": " + words[0] + " takes " +
                                  std::to_string(count) + (count == 1 ? " value" : " values"));
        };
        if (key == "ttsserverurl") {
            expect(1);
            config.server_url = words[1];
        } else if (key == "ttstokenfile") {
            expect(1);
            const std::filesystem::path token_path(words[1]);
            config.token = first_line_of(token_path.is_absolute() ? token_path : base / token_path);
        } else if (key == "addvoice") {
            expect(3);
            config.voices.push_back({words[1], ascii_lower(words[2]), words[3]});
        } else if (key == "defaultvoice") {
            expect(1);
            config.default_voice = words[1];
        } else {
            config.ignored_lines.push_back(line);
        }
    }
    return config;
}

ModuleConfig read_module_config(const std::filesystem::path& path)
{
    std::ifstream file(path);
    if (!file)
        throw ConfigError("cannot read " + path.string());
    std::ostringstream text;
    text << file.rdbuf();
    return parse_module_config(text.str(), path.parent_path());
}

} // namespace tts::speechd
