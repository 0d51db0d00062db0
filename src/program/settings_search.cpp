/*
 * Tries a file name in the current directory and then in the program's own, taking filesystem
 * errors through error codes instead of exceptions.
 */
#include "program/settings_search.h"

#include <filesystem>
#include <system_error>

namespace tts {

std::string locate_beside_program(const std::string& name, const std::string& invocation_path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path here = fs::current_path(error) / name;
    if (fs::exists(here, error))
        return here.string();

    fs::path program = invocation_path;
    // A bare command name carries no directory, so the link to the running executable supplies
    // one.
    if (!program.has_parent_path())
        program = fs::read_symlink("/proc/self/exe", error);
    else
        program = fs::absolute(program, error);
    if (program.empty())
        return {};
    const fs::path beside = program.parent_path() / name;
    if (fs::exists(beside, error))
        return beside.string();
    return {};
}

} // namespace tts
