/*
 * Builds an .htsvoice image in memory from a directory of 1.0x model files. convert_legacy_voice
 * first reads the files, then converts the pdfs, and appends each section to a DataWriter whose
 * returned byte ranges go into the position lines. The stream and position lines grow in separate
 * buffers and are joined with the global lines and the data at the end. The table legacy_streams
 * drives every per-stream loop, so its order is also the order of the streams in the image.
 */
#include "voice/legacy_voice.h"

#include "voice/decision_tree.h"
#include "voice/file_bytes.h"
#include "voice/legacy_pdf.h"

#include <array>
#include <locale>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace tts {
namespace {

// One model stream of the 1.0x layout and the name it gets in the image.
struct StreamFiles {
    const char* file_stem; // "mgc" gives mgc.pdf, tree-mgc.inf, mgc.win<n>, gv-mgc.pdf, tree-gv-mgc.inf
    const char* stream_name;
    // Sets how many .win files are read, and also divides the pdf's vector length into the static
    // length.
    std::size_t window_count;
    bool multi_space;
    bool has_gv;
};

// LoadedStream entries, converted pdfs and static lengths are matched to this table by index. The
// first entry must stay the spectrum stream, because the default OPTION value is given to index 0.
constexpr std::array<StreamFiles, 3> legacy_streams{{
    {"mgc", "MCP", 3, false, true},
    {"lf0", "LF0", 3, true, true},
    {"lpf", "LPF", 1, false, false},
}};

// Raw contents of one stream's files, kept until conversion. gv_pdf stays empty and gv_tree unset
// when global variance is off or the stream has none.
struct LoadedStream {
    std::string pdf;
    std::string tree;
    std::vector<std::string> windows;
    std::string gv_pdf;
    std::optional<std::string> gv_tree;
};

// Appends sections to the image's data and gives their inclusive byte ranges.
class DataWriter {
public:
    // Ranges count from the first data byte, not from the start of the image, so they hold
    // whatever length the header gets. If 100 bytes are added first and 20 next, the results are
    // "0-99" and "100-119".
    std::string add(const std::string& bytes, const std::filesystem::path& origin)
    {
        // An inclusive range cannot express zero bytes: after 100 stored bytes an empty section
        // would come out as "100-99".
        if (bytes.empty())
            throw std::runtime_error(origin.string() + ": the file is empty");
        const std::size_t start = data_.size();
        data_ += bytes;
        return std::to_string(start) + "-" + std::to_string(data_.size() - 1);
    }
    const std::string& data() const { return data_; }

private:
    std::string data_;
};

// The tree text is parsed only to count its trees, which convert_legacy_pdf needs to find where
// the counts end and the pdfs begin. The image receives the text itself, not the parsed form.
std::size_t tree_count(const std::string& tree_text, const std::filesystem::path& origin)
{
    const TreeSection section = parse_tree_section(tree_text, origin.string());
    if (section.trees.empty())
        throw std::runtime_error(origin.string() + ": the tree file holds no tree");
    return section.trees.size();
}

// The static vector length: the pdf's vector length spread over the stream's windows.
std::size_t static_length(const ConvertedPdf& pdf, std::size_t windows, const std::filesystem::path& origin)
{
    // A pdf vector holds one part per window, so a length of 105 with 3 windows gives a static
    // length of 35, while 104 is refused.
    if (pdf.vector_length % windows != 0)
        throw std::runtime_error(origin.string() + ": vector length " + std::to_string(pdf.vector_length) +
                                 " is not a multiple of the " + std::to_string(windows) + " windows");
    return pdf.vector_length / windows;
}

} // namespace

std::string convert_legacy_voice(const std::filesystem::path& directory, bool with_gv)
{
    const auto path = [&](const std::string& name) { return directory / name; };
    // The tree files are read through the in-memory tokenizer, which cuts a final token
    // short, while 1.0x read them from files, which does not: end them with a line feed.
    const auto read_tree = [&](const std::string& name) {
        return with_final_line_feed(read_voice_file(path(name)));
    };

    // Everything is read first, so that a missing file is reported in the loading order.
    const std::string duration_pdf = read_voice_file(path("dur.pdf"));
    const std::string duration_tree = read_tree("tree-dur.inf");
    std::vector<LoadedStream> loaded(legacy_streams.size());
    for (std::size_t s = 0; s < legacy_streams.size(); ++s) {
        const std::string stem = legacy_streams[s].file_stem;
        loaded[s].pdf = read_voice_file(path(stem + ".pdf"));
        loaded[s].tree = read_tree("tree-" + stem + ".inf");
        // Window files are numbered from 1 on disk but stored from index 0, hence the w + 1 where
        // their paths are rebuilt below.
        for (std::size_t w = 1; w <= legacy_streams[s].window_count; ++w)
            loaded[s].windows.push_back(read_voice_file(path(stem + ".win" + std::to_string(w))));
    }
    if (with_gv)
        for (std::size_t s = 0; s < legacy_streams.size(); ++s) {
            if (!legacy_streams[s].has_gv)
                continue;
            const std::string stem = legacy_streams[s].file_stem;
            loaded[s].gv_pdf = read_voice_file(path("gv-" + stem + ".pdf"));
            // An empty result means the tree is absent, which is accepted here; read_voice_file
            // would turn it into an error.
            if (auto tree = read_file_bytes(path("tree-gv-" + stem + ".inf")))
                loaded[s].gv_tree = with_final_line_feed(std::move(*tree));
        }

    DataWriter data;
    // Numbers are written in the classic locale whatever the process locale is.
    std::ostringstream stream_lines;
    // Filled in step with the calls to data.add, since each line records the range that its call
    // returned.
    std::ostringstream position_lines;
    stream_lines.imbue(std::locale::classic());
    position_lines.imbue(std::locale::classic());
    // Durations are never multi-space. Their pdf has one mean per state, so its vector length
    // later becomes NUM_STATES.
    const ConvertedPdf duration = convert_legacy_pdf(
        duration_pdf, false, tree_count(duration_tree, path("tree-dur.inf")), path("dur.pdf").string());
    position_lines << "DURATION_PDF:" << data.add(duration.block, path("dur.pdf")) << '\n';
    position_lines << "DURATION_TREE:" << data.add(duration_tree, path("tree-dur.inf")) << '\n';

    std::vector<ConvertedPdf> pdfs;
    std::vector<std::size_t> lengths;
    // Converts the stream pdfs before their data is added, because the windows come first in the
    // data and the blocks are only stored in a later loop.
    for (std::size_t s = 0; s < legacy_streams.size(); ++s) {
        const StreamFiles& files = legacy_streams[s];
        const std::string stem = files.file_stem;
        pdfs.push_back(convert_legacy_pdf(loaded[s].pdf, files.multi_space,
                                          tree_count(loaded[s].tree, path("tree-" + stem + ".inf")),
                                          path(stem + ".pdf").string()));
        lengths.push_back(static_length(pdfs.back(), files.window_count, path(stem + ".pdf")));
        // Global variance needs both the caller's wish and a stream that has it, so LPF is written
        // as USE_GV 0 in either case.
        const bool use_gv = with_gv && files.has_gv;
        stream_lines << "VECTOR_LENGTH[" << files.stream_name << "]:" << lengths.back() << '\n'
                     << "IS_MSD[" << files.stream_name << "]:" << (files.multi_space ? 1 : 0) << '\n'
                     << "NUM_WINDOWS[" << files.stream_name << "]:" << files.window_count << '\n'
                     << "USE_GV[" << files.stream_name << "]:" << (use_gv ? 1 : 0) << '\n';
    }
    // Streams after the first still get an OPTION line, with nothing after the colon.
    for (std::size_t s = 0; s < legacy_streams.size(); ++s) {
        stream_lines << "OPTION[" << legacy_streams[s].stream_name << "]:";
        if (s == 0)
            stream_lines << legacy_default_spectrum_option;
        stream_lines << '\n';
    }
    // A stream's windows share one line with comma-separated ranges: three windows of 10 bytes
    // starting at 500 give "500-509,510-519,520-529".
    for (std::size_t s = 0; s < legacy_streams.size(); ++s) {
        const std::string stem = legacy_streams[s].file_stem;
        position_lines << "STREAM_WIN[" << legacy_streams[s].stream_name << "]:";
        for (std::size_t w = 0; w < loaded[s].windows.size(); ++w)
            position_lines << (w > 0 ? "," : "")
                           << data.add(loaded[s].windows[w], path(stem + ".win" + std::to_string(w + 1)));
        position_lines << '\n';
    }
    for (std::size_t s = 0; s < legacy_streams.size(); ++s)
        position_lines << "STREAM_PDF[" << legacy_streams[s].stream_name << "]:"
                       << data.add(pdfs[s].block, path(std::string(legacy_streams[s].file_stem) + ".pdf"))
                       << '\n';
    for (std::size_t s = 0; s < legacy_streams.size(); ++s) {
        const std::string stem = legacy_streams[s].file_stem;
        position_lines << "STREAM_TREE[" << legacy_streams[s].stream_name
                       << "]:" << data.add(loaded[s].tree, path("tree-" + stem + ".inf")) << '\n';
    }
    if (with_gv) {
        // Tree lines are held back so that the GV_PDF lines all come before the GV_TREE lines. The
        // data itself is stored stream by stream, each pdf followed by its tree, which the ranges
        // allow.
        std::vector<std::string> gv_tree_lines;
        for (std::size_t s = 0; s < legacy_streams.size(); ++s) {
            if (!legacy_streams[s].has_gv)
                continue;
            const std::string stem = legacy_streams[s].file_stem;
            const std::string name = legacy_streams[s].stream_name;
            const auto& gv_tree = loaded[s].gv_tree;
            const auto pdf_path = path("gv-" + stem + ".pdf");
            // Without a tree file the pdf file is read as having a single count. The
            // global-variance pdf is not multi-space, even for LF0.
            const ConvertedPdf gv = convert_legacy_pdf(
                loaded[s].gv_pdf, false, gv_tree ? tree_count(*gv_tree, path("tree-gv-" + stem + ".inf")) : 1,
                pdf_path.string());
            // Global variance covers the static features only, so a stream with 105 means over 3
            // windows needs a length of 35 here.
            if (gv.vector_length != lengths[s])
                throw std::runtime_error(pdf_path.string() + ": vector length " +
                                         std::to_string(gv.vector_length) + " differs from the stream's " +
                                         std::to_string(lengths[s]));
            position_lines << "GV_PDF[" << name << "]:" << data.add(gv.block, pdf_path) << '\n';
            if (gv_tree)
                gv_tree_lines.push_back("GV_TREE[" + name +
                                        "]:" + data.add(*gv_tree, path("tree-gv-" + stem + ".inf")));
        }
        for (const std::string& line : gv_tree_lines)
            position_lines << line << '\n';
    }

    std::ostringstream image;
    image.imbue(std::locale::classic());
    image << "[GLOBAL]\n"
          << "HTS_VOICE_VERSION:1.0\n"
          << "SAMPLING_FREQUENCY:" << legacy_default_sampling_frequency << '\n'
          << "FRAME_PERIOD:" << legacy_default_frame_period << '\n'
          << "NUM_STATES:" << duration.vector_length << '\n'
          << "NUM_STREAMS:" << legacy_streams.size() << '\n'
          << "STREAM_TYPE:";
    for (std::size_t s = 0; s < legacy_streams.size(); ++s)
        image << (s > 0 ? "," : "") << legacy_streams[s].stream_name;
    // The data must follow the line feed of "[DATA]" directly, as the ranges count from that byte.
    image << "\n[STREAM]\n"
          << stream_lines.str() << "[POSITION]\n"
          << position_lines.str() << "[DATA]\n"
          << data.data();
    return image.str();
}

} // namespace tts
