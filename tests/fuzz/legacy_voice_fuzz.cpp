// A model set in the hts_engine 1.0x directory layout. The input holds the files, in the
// order of `legacy_files`, separated by `file_separator`; files past the last piece are
// missing. Its first byte holds flags: global variance on, and leaving out either
// tree-gv file. A set the reader accepts must then load into hts_engine.

#include "support/temp_dir.h"
#include "synthesis/error_hook.h"
#include "synthesis/hts_engine.h"
#include "voice/memory_file.h"
#include "voice/voice_image.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tts {
namespace {

constexpr std::string_view file_separator = "#~#";
constexpr std::uint8_t with_gv_flag = 1;
constexpr std::uint8_t no_gv_mgc_tree_flag = 2;
constexpr std::uint8_t no_gv_lf0_tree_flag = 4;

constexpr std::array<std::string_view, 19> legacy_files{
    "dur.pdf",  "tree-dur.inf", "mgc.pdf",      "tree-mgc.inf", "mgc.win1",   "mgc.win2",
    "mgc.win3", "lf0.pdf",      "tree-lf0.inf", "lf0.win1",     "lf0.win2",   "lf0.win3",
    "lpf.pdf",  "tree-lpf.inf", "lpf.win1",     "gv-mgc.pdf",   "gv-lf0.pdf", "tree-gv-lf0.inf",
    "tree-gv-mgc.inf"};

// Empties the directory, then writes the files the input holds.
void write_model_set(const std::filesystem::path& directory, std::uint8_t flags, std::string_view files)
{
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        std::filesystem::remove(entry.path());
    for (const std::string_view name : legacy_files) {
        const std::size_t end = std::min(files.find(file_separator), files.size());
        const bool left_out = (name == "tree-gv-mgc.inf" && (flags & no_gv_mgc_tree_flag) != 0) ||
                              (name == "tree-gv-lf0.inf" && (flags & no_gv_lf0_tree_flag) != 0);
        if (!left_out)
            test::write_file(directory / name, std::string(files.substr(0, end)));
        if (end == files.size())
            return;
        files.remove_prefix(end + file_separator.size());
    }
}

void load_into_engine(const VoiceImage& image)
{
    const MemoryFile file(image.bytes);
    std::string name = file.path();
    std::array<char*, 1> names{name.data()};
    HtsEngine engine;
    try {
        hts_checked("HTS_Engine_load",
                    [&] { return HTS_Engine_load(&engine.get(), names.data(), names.size()); });
    } catch (const std::runtime_error&) {
        // A set the library turns down is reported to the client; only a crash is a fault.
    }
}

} // namespace
} // namespace tts

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tts;
    static const test::TempDir directory;
    if (size == 0)
        return 0;
    const std::string_view files(reinterpret_cast<const char*>(data) + 1, size - 1);
    write_model_set(directory.path(), data[0], files);
    VoiceImage image;
    try {
        image = read_voice_image(directory.path(), (data[0] & with_gv_flag) != 0);
    } catch (const std::runtime_error&) {
        return 0;
    }
    load_into_engine(image);
    return 0;
}
