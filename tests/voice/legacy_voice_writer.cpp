/*
 * Splits an .htsvoice image into header values and named byte sections, then writes its models out
 * as the separate files of the older directory layout. write_legacy_voice() drives the work:
 * read_image_sections() cuts the image up, count_trees() tells how many counts lead a pdf block,
 * and legacy_pdf() decodes the block with read_pdf_block() and writes it again in big-endian
 * order. A pdf block does not say how many trees it has, so the number must come from the matching
 * tree text. Trees and windows are copied byte for byte. A required key or section that is absent
 * ends in std::out_of_range from at().
 */
#include "legacy_voice_writer.h"

#include <bit>
#include <cstdint>
#include <fstream>
#include <stdexcept>

namespace tts::test {
namespace {

// Indexed by the position of a stream in STREAM_TYPE, whatever name the image gives it.
constexpr const char* legacy_stems[] = {"mgc", "lf0", "lpf"};

// Throws std::out_of_range for an absent key and std::invalid_argument for a value that does not
// start with a number.
std::size_t number(const ImageSections& image, const std::string& key)
{
    return static_cast<std::size_t>(std::stoul(image.values.at(key)));
}

// Shifting out the highest byte first makes the result independent of the host's byte order: the
// integer 1 becomes 00 00 00 01.
class BigEndianWriter {
public:
    void integer(std::int32_t value) { word(static_cast<std::uint32_t>(value)); }
    // The bit pattern is kept rather than the value converted, so 1.0f is written as 3f 80 00 00.
    void real(float value) { word(std::bit_cast<std::uint32_t>(value)); }
    const std::string& bytes() const { return bytes_; }

private:
    void word(std::uint32_t value)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes_.push_back(static_cast<char>((value >> shift) & 0xff));
    }
    std::string bytes_;
};

void write_file(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    // A failed open leaves the stream in a failed state through the write, so this one test
    // reports both kinds of error.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// One 1.0x pdf file from a 1.10 block. `length` = means per pdf; `msd_streams` = HTK
// streams of a multi-space pdf (0 for an ordinary one); `stream_size` = the 1.03 stream
// size field of an ordinary pdf.
std::string legacy_pdf(const std::string& block, std::size_t tree_count, std::size_t length,
                       std::size_t msd_streams, std::size_t stream_size, LegacyFormat format)
{
    const PdfBlock pdfs = read_pdf_block(block, tree_count);
    const bool msd = msd_streams > 0;
    BigEndianWriter out;
    // Only 1.03 starts with these two integers; a 1.02 file begins directly with the number of
    // means.
    if (format == LegacyFormat::v1_03) {
        out.integer(msd ? 1 : 0);
        out.integer(static_cast<std::int32_t>(msd ? msd_streams : stream_size));
    }
    out.integer(static_cast<std::int32_t>(length));
    for (const std::uint32_t count : pdfs.counts)
        out.integer(static_cast<std::int32_t>(count));
    // In the block a pdf is its means, then its variances, then one voicing weight if it is
    // multi-space. With length 3 that makes 6 floats, or 7 with the weight, and the loop steps by
    // that much.
    const std::size_t pdf_values = 2 * length + (msd ? 1 : 0);
    for (std::size_t start = 0; start < pdfs.values.size(); start += pdf_values) {
        const float* mean = &pdfs.values[start];
        const float* variance = mean + length;
        const float voiced = msd ? mean[2 * length] : 0.0f;
        // The 1.02 layout depends on the kind of pdf: an ordinary one has all means followed by
        // all variances, a multi-space one has mean, variance, weight and 1 - weight for each
        // dimension. The msd tests in the loop conditions let just one of the two forms run.
        if (format == LegacyFormat::v1_02) {
            for (std::size_t d = 0; d < length && !msd; ++d)
                out.real(mean[d]);
            for (std::size_t d = 0; d < length && !msd; ++d)
                out.real(variance[d]);
            for (std::size_t d = 0; d < length && msd; ++d) {
                out.real(mean[d]);
                out.real(variance[d]);
                out.real(voiced);
                out.real(1.0f - voiced);
            }
            continue;
        }
        // In 1.03 means and variances alternate, and a multi-space pdf repeats the weight pair
        // after each stream. With length 3 and 3 streams, each stream holds one dimension and
        // gives mean, variance, weight, 1 - weight. An ordinary pdf counts as one stream of full
        // length.
        const std::size_t streams = msd ? msd_streams : 1;
        const std::size_t per_stream = length / streams;
        for (std::size_t l = 0; l < streams; ++l) {
            for (std::size_t d = l * per_stream; d < (l + 1) * per_stream; ++d) {
                out.real(mean[d]);
                out.real(variance[d]);
            }
            if (msd) {
                out.real(voiced);
                out.real(1.0f - voiced);
            }
        }
    }
    return out.bytes();
}

} // namespace

ImageSections read_image_sections(std::string_view image)
{
    ImageSections result;
    const std::size_t data_marker = image.find("\n[DATA]\n");
    // The header keeps the newline that opens the marker, so its last line ends like the others
    // and the search for '\n' below succeeds. The data starts 8 bytes on, the length of the
    // marker.
    const std::string_view header = image.substr(0, data_marker + 1);
    const std::string_view data = image.substr(data_marker + 8);
    std::size_t position = 0;
    while (position < header.size()) {
        const std::size_t end = header.find('\n', position);
        const std::string_view line = header.substr(position, end - position);
        position = end + 1;
        // The line is cut at its first colon, so a value may contain colons itself. Lines without
        // one, such as bracketed section titles, are passed over.
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos)
            result.values[std::string(line.substr(0, colon))] = std::string(line.substr(colon + 1));
    }
    // The added comma ends the last name too, so "A,B" yields both names inside the loop.
    std::string types = result.values.at("STREAM_TYPE") + ",";
    for (std::size_t comma; (comma = types.find(',')) != std::string::npos; types.erase(0, comma + 1))
        result.stream_names.push_back(types.substr(0, comma));
    // NUM_STREAMS has the last word: surplus names are dropped, and absent ones become empty
    // strings.
    result.stream_names.resize(number(result, "NUM_STREAMS"));

    for (const auto& [key, value] : result.values) {
        // Only these keys hold byte ranges. Parsing other values as ranges would throw or cut out
        // meaningless sections.
        const bool position_key = key.starts_with("DURATION_") || key.starts_with("STREAM_WIN") ||
                                  key.starts_with("STREAM_PDF") || key.starts_with("STREAM_TREE") ||
                                  key.starts_with("GV_PDF") || key.starts_with("GV_TREE");
        if (!position_key)
            continue;
        std::string ranges = value + ",";
        std::size_t index = 1;
        for (std::size_t comma; (comma = ranges.find(',')) != std::string::npos; ranges.erase(0, comma + 1)) {
            const std::string range = ranges.substr(0, comma);
            const std::size_t start = std::stoul(range.substr(0, range.find('-')));
            const std::size_t end = std::stoul(range.substr(range.find('-') + 1));
            // A window key lists one range per window, so a number counted from 1 is added to keep
            // them apart. Under any other key a second range would overwrite the first.
            const std::string name =
                key.starts_with("STREAM_WIN") ? key + "#" + std::to_string(index++) : key;
            // Both ends of a range are inclusive and count from the start of the data, so "0-9" is
            // ten bytes.
            result.sections[name] = std::string(data.substr(start, end - start + 1));
        }
    }
    return result;
}

PdfBlock read_pdf_block(std::string_view block, std::size_t tree_count)
{
    PdfBlock result;
    // The condition leaves out an incomplete word at the end of the block.
    for (std::size_t offset = 0; offset + 4 <= block.size(); offset += 4) {
        std::uint32_t word = 0;
        // Going through unsigned char stops bytes from 0x80 up from being sign-extended into the
        // higher bits. The bytes 01 02 00 00 give 0x0201, or 513.
        for (std::size_t i = 0; i < 4; ++i)
            word |= static_cast<std::uint32_t>(static_cast<unsigned char>(block[offset + i])) << (8 * i);
        // A wrong tree_count would not fail here; it would turn counts into floats or floats into
        // counts.
        if (offset / 4 < tree_count)
            result.counts.push_back(word);
        else
            result.values.push_back(std::bit_cast<float>(word));
    }
    return result;
}

std::size_t count_trees(std::string_view tree_text)
{
    std::size_t trees = 0;
    std::size_t position = 0;
    while (position < tree_text.size()) {
        // A last line without a newline ends at the end of the text, and position then passes the
        // size and stops the loop.
        const std::size_t end = std::min(tree_text.find('\n', position), tree_text.size());
        const std::string_view line = tree_text.substr(position, end - position);
        // A line such as {*}[2] counts, while the lone { that opens a tree's body does not, as it
        // lacks the "}[".
        if (line.starts_with("{") && line.find("}[") != std::string_view::npos && line.ends_with("]"))
            ++trees;
        position = end + 1;
    }
    return trees;
}

void write_legacy_voice(std::string_view image_bytes, const std::filesystem::path& directory,
                        LegacyFormat format)
{
    const ImageSections image = read_image_sections(image_bytes);
    std::filesystem::create_directories(directory);
    const auto& sections = image.sections;
    const std::size_t states = number(image, "NUM_STATES");

    const std::string& duration_tree = sections.at("DURATION_TREE");
    write_file(directory / "tree-dur.inf", duration_tree);
    // A duration pdf has one mean per state, and the same number fills the stream size field of
    // 1.03.
    write_file(directory / "dur.pdf", legacy_pdf(sections.at("DURATION_PDF"), count_trees(duration_tree),
                                                 states, 0, states, format));
    for (std::size_t s = 0; s < image.stream_names.size(); ++s) {
        const std::string name = "[" + image.stream_names[s] + "]";
        const std::string stem = legacy_stems[s];
        const std::size_t length = number(image, "VECTOR_LENGTH" + name);
        const std::size_t windows = number(image, "NUM_WINDOWS" + name);
        const bool msd = image.values.at("IS_MSD" + name) == "1";
        const std::string& tree = sections.at("STREAM_TREE" + name);
        write_file(directory / ("tree-" + stem + ".inf"), tree);
        // Each window adds a full set of means, so vector length 1 with 3 windows gives 3 means
        // per pdf. A multi-space model takes each window as a stream of its own.
        write_file(directory / (stem + ".pdf"),
                   legacy_pdf(sections.at("STREAM_PDF" + name), count_trees(tree), length * windows,
                              msd ? windows : 0, 1, format));
        for (std::size_t w = 1; w <= windows; ++w)
            write_file(directory / (stem + ".win" + std::to_string(w)),
                       sections.at("STREAM_WIN" + name + "#" + std::to_string(w)));
        if (!sections.contains("GV_PDF" + name))
            continue;
        // Without a tree of its own the GV block is read as having a single leading count.
        std::size_t gv_trees = 1;
        if (sections.contains("GV_TREE" + name)) {
            write_file(directory / ("tree-gv-" + stem + ".inf"), sections.at("GV_TREE" + name));
            gv_trees = count_trees(sections.at("GV_TREE" + name));
        }
        // GV pdfs cover the plain vector without windows and are written as ordinary ones, even
        // for a multi-space stream.
        write_file(directory / ("gv-" + stem + ".pdf"),
                   legacy_pdf(sections.at("GV_PDF" + name), gv_trees, length, 0, 1, format));
    }
    // The pattern list becomes the one question of a tree with a single node; an image without the
    // key gets no such file.
    if (const auto context = image.values.find("GV_OFF_CONTEXT"); context != image.values.end())
        write_file(directory / "gv-switch.inf",
                   "QS gv-switch { " + context->second +
                       " }\n{*}[2]\n{\n   0 gv-switch \"gv-switch_2\" \"gv-switch_1\"\n}\n");
}

} // namespace tts::test
