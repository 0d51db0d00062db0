/*
 * Reads systemd unit and environment files as plain name=value lines and rebuilds the commands a
 * unit asks for. The UnitFile constructor parses the file once into an ordered list, which later
 * lookups only read. A command goes from values() through value() to command(), which splits it
 * into words and fills in the state root and the variables the caller passes, usually from
 * read_environment_file(). A separate check compares an installed tree with its source.
 */
#include "unit_file.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace tts::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view state_root_specifier = "%S";

std::vector<std::string> words_of(const std::string& text)
{
    std::istringstream stream(text);
    std::vector<std::string> words;
    for (std::string word; stream >> word;)
        words.push_back(word);
    return words;
}

} // namespace

Environment read_environment_file(const fs::path& file)
{
    std::istringstream lines(read_file(file));
    Environment environment;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || line[0] == ';' || equals == std::string::npos)
            continue;
        std::string value = line.substr(equals + 1);
        // The size check keeps a lone quote, which is both front and back, from being stripped as
        // a pair.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        // When a name is repeated, the last line wins.
        environment[line.substr(0, equals)] = value;
    }
    return environment;
}

UnitFile::UnitFile(const fs::path& file)
{
    if (!fs::exists(file))
        throw std::runtime_error("no unit file " + file.string());
    std::istringstream lines(read_file(file));
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || line[0] == '[' || equals == std::string::npos)
            continue;
        // Splitting at the first equals sign keeps later ones in the value: "Environment=A=b"
        // gives "Environment" and "A=b".
        entries.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
}

std::vector<std::string> UnitFile::values(const std::string& key) const
{
    std::vector<std::string> found;
    for (const auto& [name, value] : entries) {
        if (name == key)
            found.push_back(value);
    }
    return found;
}

std::string UnitFile::value(const std::string& key) const
{
    const std::vector<std::string> found = values(key);
    // This failure does not stop the test, so the caller goes on with the last value, or with an
    // empty string if there is none.
    EXPECT_EQ(found.size(), 1u) << key;
    return found.empty() ? std::string() : found.back();
}

std::vector<std::string> UnitFile::command(const std::string& key, const fs::path& state_root,
                                           const Environment& environment) const
{
    std::vector<std::string> command;
    for (std::string word : words_of(value(key))) {
        if (word.starts_with('$')) {
            const auto variable = environment.find(word.substr(1));
            if (variable != environment.end()) {
                // One variable can become several arguments: "-w 8080" adds "-w" and "8080", and
                // an empty value adds none.
                const std::vector<std::string> words = words_of(variable->second);
                command.insert(command.end(), words.begin(), words.end());
            }
            continue;
        }
        // The root goes in after splitting, so a path with blanks stays within one word.
        if (const std::size_t at = word.find(state_root_specifier); at != std::string::npos)
            word.replace(at, state_root_specifier.size(), state_root.string());
        command.push_back(word);
    }
    return command;
}

void expect_tree_installed(const fs::path& source, const fs::path& installed)
{
    std::size_t files = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(source)) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        const fs::path copy = installed / fs::relative(entry.path(), source);
        // A missing file ends the comparison here, while differing contents let it go on to the
        // next file.
        ASSERT_TRUE(fs::is_regular_file(copy)) << copy << " is missing";
        EXPECT_EQ(read_file(copy), read_file(entry.path())) << copy << " differs from its source";
    }
    // Without this count an empty source tree would pass unnoticed.
    EXPECT_GT(files, 0u) << "nothing below " << source;
}

} // namespace tts::test
