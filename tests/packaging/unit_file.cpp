#include "unit_file.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace tts::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view state_root_specifier = "%S";

} // namespace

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
    EXPECT_EQ(found.size(), 1u) << key;
    return found.empty() ? std::string() : found.back();
}

std::vector<std::string> UnitFile::command(const std::string& key, const fs::path& state_root) const
{
    std::istringstream words(value(key));
    std::vector<std::string> command;
    std::string word;
    while (words >> word) {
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
        ASSERT_TRUE(fs::is_regular_file(copy)) << copy << " is missing";
        EXPECT_EQ(read_file(copy), read_file(entry.path())) << copy << " differs from its source";
    }
    EXPECT_GT(files, 0u) << "nothing below " << source;
}

} // namespace tts::test
