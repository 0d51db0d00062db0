// A model set in the hts_engine 1.0x directory layout. The input holds the files, in the
// order of `legacy_files`, separated by `file_separator`; files past the last piece are
// missing. Its first byte holds flags: global variance on, leaving out either tree-gv
// file, the vocoder's stage (0 to 3, two bits), the postfilter on, a high voicing threshold
// and the global-variance switch off on every other state. A set the reader accepts must
// then load into hts_engine; a set the library loads renders a few labels: our parameter
// generation must give the library's parameters bit for bit, and our vocoder and the
// library's own sample generation must agree to within 1 on the 16-bit scale wherever the
// library's samples are finite.

#include "audio/sample_clipping.h"
#include "fuzz_check.h"
#include "support/temp_dir.h"
#include "synthesis/error_hook.h"
#include "synthesis/hts_engine.h"
#include "synthesis/parameter_generation.h"
#include "synthesis/vocoder/vocoder.h"
#include "voice/memory_file.h"
#include "voice/voice_image.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tts {
namespace {

constexpr std::string_view file_separator = "#~#";
constexpr std::uint8_t with_gv_flag = 1;
constexpr std::uint8_t no_gv_mgc_tree_flag = 2;
constexpr std::uint8_t no_gv_lf0_tree_flag = 4;
constexpr unsigned stage_shift = 3;
constexpr std::uint8_t stage_mask = 3;
constexpr std::uint8_t postfilter_flag = 32;
constexpr double postfilter_beta = 0.4;
constexpr std::uint8_t high_msd_threshold_flag = 64;
constexpr std::uint8_t gv_switch_off_flag = 128;
constexpr double high_msd_threshold = 0.8;
constexpr std::size_t log_f0_stream = 1;

constexpr std::array<std::string_view, 19> legacy_files{
    "dur.pdf",  "tree-dur.inf", "mgc.pdf",      "tree-mgc.inf", "mgc.win1",   "mgc.win2",
    "mgc.win3", "lf0.pdf",      "tree-lf0.inf", "lf0.win1",     "lf0.win2",   "lf0.win3",
    "lpf.pdf",  "tree-lpf.inf", "lpf.win1",     "gv-mgc.pdf",   "gv-lf0.pdf", "tree-gv-lf0.inf",
    "tree-gv-mgc.inf"};

// The longest run of bytes without a quote or line feed.
std::size_t longest_unquoted_run(std::string_view bytes)
{
    std::size_t longest = 0;
    std::size_t run = 0;
    for (const char c : bytes) {
        run = c == '"' || c == '\n' ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return longest;
}

// Empties the directory, then writes the files the input holds. Returns the longest run
// without a quote or line feed in its tree files (a bound on pattern lengths).
std::size_t write_model_set(const std::filesystem::path& directory, std::uint8_t flags, std::string_view files)
{
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        std::filesystem::remove(entry.path());
    std::size_t longest_run = 0;
    for (const std::string_view name : legacy_files) {
        const std::size_t end = std::min(files.find(file_separator), files.size());
        const bool left_out = (name == "tree-gv-mgc.inf" && (flags & no_gv_mgc_tree_flag) != 0) ||
                              (name == "tree-gv-lf0.inf" && (flags & no_gv_lf0_tree_flag) != 0);
        if (!left_out)
            test::write_file(directory / name, std::string(files.substr(0, end)));
        if (name.starts_with("tree-"))
            longest_run = std::max(longest_run, longest_unquoted_run(files.substr(0, end)));
        if (end == files.size())
            break;
        files.remove_prefix(end + file_separator.size());
    }
    return longest_run;
}

// Labels that take both branches of a question on "-a+", padded to label_length: the
// library's pattern matcher reads past the end of a label that is shorter than the
// literal part of a pattern (real full-context labels are long), and copies labels into
// 1024-byte buffers. Sets whose tree files hold a longer pattern are not rendered.
constexpr std::array<std::string_view, 3> labels{"x-b+y", "x-a+y", "x-b+y"};
constexpr std::size_t label_length = 1000;
// Bounds that keep one input fast: utterance frames, spectrum length, samples per frame.
constexpr std::size_t max_frames = 200;
constexpr std::size_t max_postfiltered_frames = 40;
constexpr std::size_t max_spectrum_length = 64;
constexpr std::size_t frame_period = 16;

// Whether a library call succeeds; its failures arrive as exceptions or as FALSE.
template <class Call>
bool library_accepts(const char* name, Call&& call)
{
    try {
        hts_checked(name, call);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

bool same_double(double a, double b)
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) || (std::isnan(a) && std::isnan(b));
}

// Our parameter generation from the engine's states against the library's parameters.
// Sets with a window of even size are left out: the library reads one coefficient past
// the end of such a window.
void require_same_parameters(const HTS_Engine& engine)
{
    for (std::size_t s = 0; s < engine.sss.nstream; ++s)
        for (std::size_t k = 0; k < engine.sss.sstream[s].win_size; ++k)
            if (engine.sss.sstream[s].win_l_width[k] + engine.sss.sstream[s].win_r_width[k] != 0)
                return;
    const GeneratedParameters generated = generate_parameter_streams(engine.sss, engine.condition);
    const HTS_PStreamSet& ours = generated.streams();
    const HTS_PStreamSet& theirs = engine.pss;
    fuzz::require(ours.nstream == theirs.nstream && ours.total_frame == theirs.total_frame, "parameter streams");
    for (std::size_t s = 0; s < ours.nstream; ++s) {
        const HTS_PStream& a = ours.pstream[s];
        const HTS_PStream& b = theirs.pstream[s];
        fuzz::require(a.vector_length == b.vector_length && a.length == b.length, "parameter rows",
                      std::to_string(s));
        if (b.msd_flag != nullptr && ours.total_frame > 0)
            for (std::size_t frame = 0; frame < ours.total_frame; ++frame)
                fuzz::require(a.msd_flag != nullptr && a.msd_flag[frame] == b.msd_flag[frame], "voiced flags",
                              std::to_string(frame));
        for (std::size_t row = 0; row < a.length; ++row)
            for (std::size_t j = 0; j < a.vector_length; ++j)
                fuzz::require(same_double(a.par[row][j], b.par[row][j]), "parameter equal to the library's",
                              std::to_string(s) + " " + std::to_string(row) + " " + std::to_string(j));
    }
}

void render_with_both_vocoders(HTS_Engine& engine, std::uint8_t flags)
{
    HTS_Engine_set_fperiod(&engine, frame_period);
    engine.condition.stage = (flags >> stage_shift) & stage_mask;
    if ((flags & postfilter_flag) != 0)
        HTS_Engine_set_beta(&engine, postfilter_beta);
    std::array<std::string, labels.size()> copies;
    std::array<char*, labels.size()> lines{};
    for (std::size_t i = 0; i < labels.size(); ++i) {
        copies[i] = std::string(labels[i]) + "/";
        copies[i].resize(label_length, 'z');
        lines[i] = copies[i].data();
    }
    if (!library_accepts("HTS_Engine_generate_state_sequence_from_strings", [&] {
            return HTS_Engine_generate_state_sequence_from_strings(&engine, lines.data(), lines.size());
        }))
        return;
    const std::size_t frame_limit = (flags & postfilter_flag) != 0 ? max_postfiltered_frames : max_frames;
    // State durations the library made from non-finite duration means can be anything; they
    // must add up to the total it allocates for (it crashes otherwise).
    std::size_t frames = 0;
    for (std::size_t state = 0; state < engine.sss.total_state; ++state) {
        if (engine.sss.duration[state] > frame_limit)
            return;
        frames += engine.sss.duration[state];
    }
    if (frames != engine.sss.total_frame || frames > frame_limit ||
        engine.sss.sstream[0].vector_length > max_spectrum_length)
        return;
    if ((flags & high_msd_threshold_flag) != 0 && engine.sss.nstream > log_f0_stream)
        HTS_Engine_set_msd_threshold(&engine, log_f0_stream, high_msd_threshold);
    if ((flags & gv_switch_off_flag) != 0)
        for (std::size_t s = 0; s < engine.sss.nstream; ++s)
            if (engine.sss.sstream[s].gv_switch != nullptr)
                for (std::size_t state = 1; state < engine.sss.total_state; state += 2)
                    engine.sss.sstream[s].gv_switch[state] = FALSE;
    if (!library_accepts("HTS_Engine_generate_parameter_sequence",
                         [&] { return HTS_Engine_generate_parameter_sequence(&engine); }))
        return;
    require_same_parameters(engine);
    std::vector<double> ours;
    try {
        ours = vocoder::synthesize(engine);
    } catch (const std::runtime_error&) {
        // Streams the vocoder refuses are refused before any sample is made.
        return;
    }
    fuzz::require(ours.size() == engine.pss.total_frame * frame_period, "vocoder sample count");
    if (!library_accepts("HTS_Engine_generate_sample_sequence",
                         [&] { return HTS_Engine_generate_sample_sequence(&engine); }))
        return;
    fuzz::require(engine.gss.total_nsample == ours.size(), "sample count of both vocoders");
    for (std::size_t k = 0; k < ours.size(); ++k) {
        const double theirs = engine.gss.gspeech[k];
        if (!std::isfinite(theirs))
            continue;
        fuzz::require(std::isfinite(ours[k]) && std::abs(clip_to_sample(ours[k]) - clip_to_sample(theirs)) <= 1,
                      "vocoder sample within 1 of the library's", std::to_string(k));
    }
}

void load_into_engine(const VoiceImage& image, std::uint8_t flags, bool render)
{
    const MemoryFile file(image.bytes);
    std::string name = file.path();
    std::array<char*, 1> names{name.data()};
    HtsEngine engine;
    // A set the library turns down is reported to the client; only a crash is a fault.
    if (library_accepts("HTS_Engine_load",
                        [&] { return HTS_Engine_load(&engine.get(), names.data(), names.size()); }) &&
        render)
        render_with_both_vocoders(engine.get(), flags);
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
    const std::size_t longest_pattern = write_model_set(directory.path(), data[0], files);
    VoiceImage image;
    try {
        image = read_voice_image(directory.path(), (data[0] & with_gv_flag) != 0);
    } catch (const std::runtime_error&) {
        return 0;
    }
    load_into_engine(image, data[0], longest_pattern < label_length);
    return 0;
}
