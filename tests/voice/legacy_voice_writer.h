#pragma once
// Test support: reads the sections of an .htsvoice image, and writes the model set of
// an image back into the hts_engine 1.0x directory layout in either pdf format. Both
// follow the published file formats and share no code with the reader under test.

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tts::test {

enum class LegacyFormat { v1_02, v1_03 };

struct ImageSections {
    std::map<std::string, std::string> values;   // header "KEY:" / "KEY[s]:" lines, last one wins
    std::map<std::string, std::string> sections; // "DURATION_PDF", "STREAM_WIN[MCP]#2", ... -> bytes
    std::vector<std::string> stream_names;
};

ImageSections read_image_sections(std::string_view image);

// Little-endian uint32 counts and float32 values of a pdf block with `tree_count` trees.
struct PdfBlock {
    std::vector<std::uint32_t> counts;
    std::vector<float> values;
};
PdfBlock read_pdf_block(std::string_view block, std::size_t tree_count);

// Number of "{...}[n]" tree headers at the starts of lines.
std::size_t count_trees(std::string_view tree_text);

// Writes dur.pdf, tree-dur.inf, mgc.*, lf0.*, lpf.*, the GV files the image has and, when
// the image has GV_OFF_CONTEXT, gv-switch.inf with that pattern list as its question.
void write_legacy_voice(std::string_view image, const std::filesystem::path& directory, LegacyFormat format);

} // namespace tts::test
