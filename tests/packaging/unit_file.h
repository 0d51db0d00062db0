#pragma once
// Test support for the install and package tests: the settings of an installed systemd
// unit, and the commands the service manager would run from it.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tts::test {

// The variables of a systemd environment file: NAME=value lines (blank lines and lines
// starting with # or ; are skipped), a value in double or single quotes taken without them.
using Environment = std::map<std::string, std::string>;
Environment read_environment_file(const std::filesystem::path& file);

class UnitFile {
public:
    explicit UnitFile(const std::filesystem::path& file);

    // Every value given to `key` in the unit, in order (sections are not told apart).
    std::vector<std::string> values(const std::string& key) const;
    // The one value of `key`; fails the current test unless there is exactly one.
    std::string value(const std::string& key) const;
    // The words of the command of `key` (ExecStart, ExecStartPre), with %S (the state
    // directories' root) replaced by `state_root` and a word $NAME replaced by the words of
    // NAME's value in `environment`, as the service manager splits it (none when unset).
    // The unit quotes nothing, so words are split at blanks.
    std::vector<std::string> command(const std::string& key, const std::filesystem::path& state_root,
                                     const Environment& environment = {}) const;

private:
    std::vector<std::pair<std::string, std::string>> entries;
};

// Fails the current test unless every file below `source` is also below `installed`, with
// the same contents.
void expect_tree_installed(const std::filesystem::path& source, const std::filesystem::path& installed);

} // namespace tts::test
