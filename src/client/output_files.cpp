/*
 * Names and writes the client's output files.
 */
#include "client/output_files.h"

#include <fstream>
#include <stdexcept>

namespace tts {

std::filesystem::path numbered_output_path(const std::filesystem::path& output, std::size_t number)
{
    std::filesystem::path numbered = output;
    // Only the last extension is split off: "a.tar.gz" with number 2 becomes "a.tar-2.gz".
    numbered.replace_filename(
        output.stem().string() + "-" + std::to_string(number) + output.extension().string());
    return numbered;
}

void write_output_file(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    // Tested after the close, so one check covers opening, writing and the final flush.
    if (!file)
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace tts
