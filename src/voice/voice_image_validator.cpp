/*
 * Walks an .htsvoice image the way the engine would load it and throws at the first thing that
 * does not fit. The header is split first, then the global values are read, then the duration
 * model and each stream's windows, models and global variance are checked. Header ranges are
 * turned into views of the data by section, and check_model compares those views with the sizes
 * and states the header implies. The values gathered on the way are returned as the result.
 */
#include "voice/voice_image_validator.h"

#include "voice/decision_tree.h"
#include "voice/htsvoice_header.h"
#include "platform/byte_order.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>

namespace tts {
namespace {

// Streams get their role from their position in STREAM_TYPE, not from their name.
constexpr std::size_t spectrum_stream = 0;
constexpr std::size_t lf0_stream = 1;
constexpr std::size_t lpf_stream = 2;
constexpr std::size_t min_streams = 2;
constexpr std::size_t max_streams = 3;
// The library formats "GV-Off { <value> }" into a 1024-byte buffer.
constexpr std::size_t max_gv_off_context_length = 1000;
// Duration and global-variance models are looked up for state 2 only; state numbers of
// the other trees run from 2 to NUM_STATES + 1.
constexpr std::size_t first_state = 2;
constexpr std::size_t value_size = u32_size; // uint32 counts and float32 values
constexpr std::size_t max_window_token_length = 1023;

// One model (pdf block and optional tree section) as the library loads it.
struct ModelCheck {
    std::string name;
    // Starts with one uint32 count per tree, followed by the pdfs of all trees back to back.
    std::string_view pdf;
    // Empty when the header has no tree line; the block then holds a single count.
    std::optional<std::string_view> tree;
    std::size_t pdf_length = 0; // floats per pdf
    // Set for duration and global variance, whose trees must all be for state 2.
    bool state_two_only = false;
};

// Holds views of the caller's image and source name, so both must outlive it. Members are filled
// in by run, and the checks rely on that order.
class ImageValidator {
public:
    ImageValidator(std::string_view image, std::string_view source) : image_(image), source_(source) {}

    VoiceImageInfo run()
    {
        // data_ must be set before any section call, and read_global must run before check_model,
        // which takes the number of states from num_states_.
        const HtsVoiceHeader header = split_htsvoice_header(image_, source_);
        data_ = image_.substr(header.data_start);
        VoiceImageInfo info;
        read_global(header, info);
        const auto& streams = header.stream_lines;
        const auto& positions = header.position_lines;

        // A duration pdf holds two floats per state: with 5 states that is 10 floats, or 40 bytes.
        check_model({"duration", section(required(header_value(positions, "DURATION_PDF"), "DURATION_PDF")),
                     optional_section(header_value(positions, "DURATION_TREE")), 2 * info.num_states, true});
        // Each pass looks up its lines by stream name, while the role checks use the index s.
        for (std::size_t s = 0; s < info.stream_names.size(); ++s) {
            const std::string& name = info.stream_names[s];
            const auto key = [&](const char* base) { return std::string(base) + "[" + name + "]"; };
            const std::size_t length =
                positive(stream_value(streams, "VECTOR_LENGTH", name), key("VECTOR_LENGTH"));
            const std::size_t windows =
                positive(stream_value(streams, "NUM_WINDOWS", name), key("NUM_WINDOWS"));
            const bool msd = flag(stream_value(streams, "IS_MSD", name));
            info.use_gv.push_back(flag(stream_value(streams, "USE_GV", name)));
            check_stream_shape(s, name, length, msd, stream_value(streams, "OPTION", name));

            check_windows(required(stream_value(positions, "STREAM_WIN", name), key("STREAM_WIN")), windows,
                          key("STREAM_WIN"));
            // Two floats per coefficient and window, plus one for a multi-space stream. A log F0
            // stream of length 1 with 3 windows gives 2 * 1 * 3 + 1 = 7 floats per pdf.
            check_model({"stream " + name,
                         section(required(stream_value(positions, "STREAM_PDF", name), key("STREAM_PDF"))),
                         optional_section(stream_value(positions, "STREAM_TREE", name)),
                         2 * length * windows + (msd ? 1 : 0), false});
            // Global-variance lines are needed only when USE_GV is on. Windows play no part in
            // their size, so a pdf is 2 * length floats.
            if (info.use_gv.back())
                check_model({"global variance of " + name,
                             section(required(stream_value(positions, "GV_PDF", name), key("GV_PDF"))),
                             optional_section(stream_value(positions, "GV_TREE", name)), 2 * length, true});
        }
        return info;
    }

private:
    [[noreturn]] void fail(const std::string& what) const
    {
        throw std::runtime_error(std::string(source_) + ": " + what);
    }

    std::string_view required(std::optional<std::string_view> value, const std::string& key) const
    {
        if (!value)
            fail("the voice header has no " + key + " line");
        return *value;
    }

    std::size_t positive(std::optional<std::string_view> value, const std::string& key) const
    {
        // The cast below is sound only because numbers under 1, negative ones included, are
        // rejected first.
        const long long number = library_atoi(required(value, key));
        if (number < 1)
            fail(key + " must be at least 1");
        return static_cast<std::size_t>(number);
    }

    // Looks at the first character only, and a missing line counts as off.
    static bool flag(std::optional<std::string_view> value) { return value && value->starts_with('1'); }

    void read_global(const HtsVoiceHeader& header, VoiceImageInfo& info)
    {
        const auto& global = header.global_lines;
        info.num_states = positive(header_value(global, "NUM_STATES"), "NUM_STATES");
        // Kept as a member because check_model needs it to know which states must have a tree.
        num_states_ = info.num_states;
        const std::size_t num_streams = positive(header_value(global, "NUM_STREAMS"), "NUM_STREAMS");
        if (num_streams < min_streams || num_streams > max_streams)
            fail("NUM_STREAMS is " + std::to_string(num_streams) + "; hts_engine synthesises with 2 or 3");
        info.stream_names = stream_type_names(required(header_value(global, "STREAM_TYPE"), "STREAM_TYPE"));
        // More names than NUM_STREAMS are accepted; the resize below cuts the surplus, so later
        // loops see exactly num_streams names.
        if (info.stream_names.size() < num_streams)
            fail("STREAM_TYPE names fewer than NUM_STREAMS streams");
        info.stream_names.resize(num_streams);
        // Per-stream lines are found by name, so two streams with one name would share the same
        // lines.
        if (std::set<std::string>(info.stream_names.begin(), info.stream_names.end()).size() != num_streams)
            fail("STREAM_TYPE names a stream twice");
        // The wrapping adds 11 characters and the terminator one more, so a value of 1000 bytes
        // takes 1012 of the 1024. A missing line needs no check.
        if (const auto context = header_value(global, "GV_OFF_CONTEXT");
            context && context->size() > max_gv_off_context_length)
            fail("GV_OFF_CONTEXT is longer than " + std::to_string(max_gv_off_context_length) + " bytes");
        const auto header_number = [&](const char* key) {
            const auto value = header_value(global, key);
            // Absent and negative values both become 0, which keeps the cast to an unsigned type
            // from producing a huge number.
            return static_cast<std::size_t>(std::max(0LL, value ? library_atoi(*value) : 0));
        };
        info.sampling_frequency = header_number("SAMPLING_FREQUENCY");
        info.frame_period = header_number("FRAME_PERIOD");
    }

    // What the vocoder requires of each stream.
    void check_stream_shape(std::size_t stream, const std::string& name, std::size_t length, bool msd,
                            std::optional<std::string_view> option) const
    {
        // Only the first stream needs an OPTION line, and it must contain "ALPHA=" somewhere; the
        // number after it is not looked at here.
        if (stream == spectrum_stream) {
            if (!option)
                fail("the voice header has no OPTION[" + name + "] line");
            if (option->find("ALPHA=") == std::string_view::npos)
                fail("OPTION[" + name + "] gives no ALPHA=");
        }
        // Fails in both directions: when the log F0 stream is not multi-space, and when another
        // stream is.
        if ((stream == lf0_stream) != msd)
            fail("stream " + name + (msd ? " must not be" : " must be") + " multi-space (IS_MSD)");
        if (stream == lf0_stream && length != 1)
            fail("the log F0 stream " + name + " must have VECTOR_LENGTH 1");
        if (stream == lpf_stream && length % 2 == 0)
            fail("the low-pass filter stream " + name + " must have an odd VECTOR_LENGTH");
    }

    // A byte range "S-E" (inclusive, relative to the data).
    std::string_view section(std::string_view range) const
    {
        // Splits at the first dash. "0-3" gives the 4 bytes 0 to 3, while "-5" leaves an empty
        // start and is refused.
        const std::size_t dash = range.find('-');
        std::size_t start = 0;
        std::size_t end = 0;
        const auto number = [](std::string_view text, std::size_t& value) {
            // The whole text must be consumed, so trailing characters, blanks and numbers too
            // large for size_t all fail.
            const auto [last, error] = std::from_chars(text.data(), text.data() + text.size(), value);
            return !text.empty() && error == std::errc{} && last == text.data() + text.size();
        };
        if (dash == std::string_view::npos || !number(range.substr(0, dash), start) ||
            !number(range.substr(dash + 1), end) || start > end)
            fail(std::string(range).append(" is not a byte range S-E"));
        // The end is inclusive: with 100 bytes of data the last valid end is 99. As start is at
        // most end, this one test covers both.
        if (end >= data_.size())
            fail("the byte range " + std::string(range) + " runs past the end of the data (" +
                 std::to_string(data_.size()) + " bytes)");
        return data_.substr(start, end - start + 1);
    }

    std::optional<std::string_view> optional_section(std::optional<std::string_view> range) const
    {
        if (!range)
            return std::nullopt;
        return section(*range);
    }

    void check_windows(std::string_view ranges, std::size_t count, const std::string& key) const
    {
        std::size_t found = 0;
        while (true) {
            // Without a further comma, find gives npos and min turns it into the full length,
            // which marks the last range.
            const std::size_t comma = std::min(ranges.find(','), ranges.size());
            check_window(section(ranges.substr(0, comma)), key);
            ++found;
            if (comma == ranges.size())
                break;
            // After a trailing comma the remaining text is empty, and the next section call
            // rejects it.
            ranges.remove_prefix(comma + 1);
        }
        if (found != count)
            fail(key + " lists " + std::to_string(found) + " windows, NUM_WINDOWS says " +
                 std::to_string(count));
    }

    // A window: a coefficient count, then that many coefficients, separated by blanks.
    void check_window(std::string_view text, const std::string& key) const
    {
        std::vector<std::string_view> tokens;
        std::size_t position = 0;
        while (true) {
            // Moves to the next token; blanks at the end of the text lead to npos and end the
            // loop.
            position = text.find_first_not_of(" \t\n", position);
            if (position == std::string_view::npos)
                break;
            const std::size_t end = std::min(text.find_first_of(" \t\n", position), text.size());
            if (end - position > max_window_token_length)
                fail(key + ": a window token is too long");
            tokens.push_back(text.substr(position, end - position));
            position = end;
        }
        // The count is itself a token, so size must be below tokens.size(). "3 -0.5 0 0.5" has 4
        // tokens and passes with size 3; "3 -0.5 0" has 3 and fails. Tokens beyond the count are
        // tolerated.
        const long long size = tokens.empty() ? 0 : library_atoi(tokens.front());
        if (size < 1 || static_cast<std::size_t>(size) >= tokens.size())
            fail(key + ": a window needs a positive coefficient count followed by that many coefficients");
    }

    // Checks the pdf block's size first, then that the trees stay within their pdf counts, and
    // last that every needed state has a usable tree. Tree i belongs to count i, so the order of
    // the trees in the section matters.
    void check_model(const ModelCheck& model) const
    {
        std::vector<DecisionTree> trees;
        if (model.tree)
            trees = parse_tree_section(*model.tree, std::string(source_) + ": " + model.name + " tree").trees;
        // A model without trees still has one count, so at least one is read.
        const std::size_t tree_count = std::max<std::size_t>(trees.size(), 1);
        // Keeps the count reads within the block and the subtraction for remaining from wrapping
        // below zero.
        if (model.pdf.size() < value_size * tree_count)
            fail(model.name + " pdf block is shorter than its " + std::to_string(tree_count) + " pdf counts");
        // Example: two trees with counts 3 and 2 and 7 floats per pdf need 2 * 4 + 5 * 28 = 148
        // bytes exactly.
        const std::size_t pdf_bytes = model.pdf_length * value_size;
        std::size_t remaining = model.pdf.size() - value_size * tree_count;
        std::vector<std::size_t> counts;
        for (std::size_t i = 0; i < tree_count; ++i) {
            const std::size_t count = read_le32(model.pdf, value_size * i);
            if (count == 0)
                fail(model.name + " pdf count " + std::to_string(i + 1) + " is 0");
            // Dividing avoids multiplying an unchecked count from the file, which could overflow.
            // With 84 bytes left and 28 per pdf, a count of 3 passes and 4 fails.
            if (count > remaining / pdf_bytes)
                fail(model.name + " pdf block is shorter than its pdf counts say");
            remaining -= count * pdf_bytes;
            counts.push_back(count);
        }
        // Leftover bytes mean that the counts and the block disagree, so the size has to match
        // exactly.
        if (remaining != 0)
            fail(model.name + " pdf block has " + std::to_string(remaining) + " bytes after its pdfs");

        for (std::size_t i = 0; i < trees.size(); ++i) {
            // An index equal to the count is accepted, because leaves number their pdfs from 1.
            if (trees[i].max_leaf_index() > counts[i])
                fail(model.name + " tree " + std::to_string(i + 1) + " reaches pdf " +
                     std::to_string(trees[i].max_leaf_index()) + " of " + std::to_string(counts[i]));
            if (model.state_two_only && trees[i].state() != first_state)
                fail(model.name + " tree " + std::to_string(i + 1) + " is for state " +
                     std::to_string(trees[i].state()) + "; it must be for state 2");
        }
        // Without trees there are no states to match, so the size checks above are all that
        // applies.
        if (trees.empty())
            return;
        // With 5 states this runs from 2 to 6; for a model limited to state 2 it covers that state
        // alone.
        const std::size_t last_state = model.state_two_only ? first_state : first_state + num_states_ - 1;
        // Trees that accept only some labels are fine as long as one tree of the same state
        // accepts all of them; otherwise a label could end up without a pdf.
        for (std::size_t state = first_state; state <= last_state; ++state)
            if (std::none_of(trees.begin(), trees.end(), [&](const DecisionTree& tree) {
                    return tree.state() == state && tree.selects_every_label();
                }))
                fail(model.name + ": no tree for state " + std::to_string(state) + " selects every label");
    }

    std::string_view image_;
    std::string_view source_;
    // The part of image_ after the header, to which every byte range refers.
    std::string_view data_;
    std::size_t num_states_ = 0;
};

} // namespace

// Builds a new validator for each call, so nothing carries over between images. The returned
// values own their strings and do not depend on the image.
VoiceImageInfo validate_voice_image(std::string_view image, std::string_view source)
{
    return ImageValidator(image, source).run();
}

} // namespace tts
