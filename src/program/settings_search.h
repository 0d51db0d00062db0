#pragma once

#include <string>

namespace tts {

// Full path of `name` in the current directory, else beside the program (the directory
// of `invocation_path`, or of /proc/self/exe when the invocation path names no
// directory); empty when neither exists.
std::string locate_beside_program(const std::string& name, const std::string& invocation_path);

} // namespace tts
