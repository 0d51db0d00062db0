/*
 * Turns a big-endian 1.0x pdf file into a little-endian .htsvoice pdf block. convert_legacy_pdf
 * tries both layouts through as_v1_03 and as_v1_02, which check their header fields and let
 * read_counts test the counts against the file size, and it goes on only when exactly one fits.
 * value_order then tells where that layout keeps the means, variances and voiced weight, so one
 * copy loop serves both generations. Positions are counted in 32-bit values, not bytes, until a
 * value is read.
 */
#include "voice/legacy_pdf.h"

#include "platform/byte_order.h"

#include <bit>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tts {
namespace {

constexpr std::size_t value_size = u32_size;
constexpr std::size_t v1_03_header_values = 3; // multi-space flag, stream count, vector size
constexpr std::size_t v1_02_header_values = 1; // vector size
// 1.02 multi-space pdfs: mean, variance, voiced weight, unvoiced weight per dimension.
constexpr std::size_t v1_02_msd_values_per_dimension = 4;

// `index` counts 32-bit values from the start of the file, so index 2 reads bytes 8 to 11. Callers
// check the file size first.
std::uint32_t big_endian_u32(std::string_view file, std::size_t index)
{
    return read_be32(file, index * value_size);
}

std::int32_t big_endian_i32(std::string_view file, std::size_t index)
{
    return static_cast<std::int32_t>(big_endian_u32(file, index));
}

// The layout one generation reads from the file, when the file fits it.
struct PdfLayout {
    PdfGeneration generation;
    std::size_t header_values;
    std::size_t stream_count;  // HTK streams of a multi-space pdf (1.03+)
    std::size_t vector_length; // means per pdf
    // Includes the weights that the converted block drops, so this is the stride between pdfs in
    // the file, not in the output.
    std::size_t pdf_values;    // float32 values per pdf in the file
    // Filled by read_counts, one entry per tree; a layout it rejects halfway is discarded by its
    // caller.
    std::vector<std::uint32_t> counts;
};

// Whether the counts after `header_values` are all positive and their pdfs fill the rest
// of the file exactly.
bool read_counts(std::string_view file, std::size_t tree_count, PdfLayout& layout)
{
    const std::size_t values = file.size() / value_size;
    // The header and count positions must exist before the loop reads them, and the subtraction
    // below must not wrap around.
    if (file.size() % value_size != 0 || values < layout.header_values + tree_count)
        return false;
    std::size_t remaining = values - layout.header_values - tree_count;
    for (std::size_t i = 0; i < tree_count; ++i) {
        const std::int32_t count = big_endian_i32(file, layout.header_values + i);
        // Dividing the remaining space, rather than multiplying the count, keeps a huge count from
        // overflowing. With 8 values left and 4 per pdf, a count of 2 passes and leaves 0, while 3
        // is refused. Counts of 2^31 and above read as negative and fail the first test.
        if (count < 1 || static_cast<std::size_t>(count) > remaining / layout.pdf_values)
            return false;
        remaining -= static_cast<std::size_t>(count) * layout.pdf_values;
        layout.counts.push_back(static_cast<std::uint32_t>(count));
    }
    return remaining == 0;
}

std::optional<PdfLayout> as_v1_03(std::string_view file, bool multi_space, std::size_t tree_count)
{
    if (file.size() < v1_03_header_values * value_size)
        return std::nullopt;
    const std::int32_t msd_flag = big_endian_i32(file, 0);
    const std::int32_t streams = big_endian_i32(file, 1);
    const std::int32_t length = big_endian_i32(file, 2);
    // The stream count has to be tested before the remainder is taken, which would otherwise
    // divide by zero.
    if (msd_flag != (multi_space ? 1 : 0) || streams < 1 || length < 1 ||
        (multi_space && length % streams != 0))
        return std::nullopt;
    const auto vector_length = static_cast<std::size_t>(length);
    const auto stream_count = static_cast<std::size_t>(streams);
    // A multi-space pdf of vector length 3 in 3 HTK streams takes 2 * 3 + 2 * 3 = 12 values: a
    // mean and a variance per dimension plus two weights per stream.
    PdfLayout layout{PdfGeneration::v1_03,
                     v1_03_header_values,
                     stream_count,
                     vector_length,
                     multi_space ? 2 * vector_length + 2 * stream_count : 2 * vector_length,
                     {}};
    if (!read_counts(file, tree_count, layout))
        return std::nullopt;
    return layout;
}

std::optional<PdfLayout> as_v1_02(std::string_view file, bool multi_space, std::size_t tree_count)
{
    if (file.size() < v1_02_header_values * value_size)
        return std::nullopt;
    const std::int32_t length = big_endian_i32(file, 0);
    if (length < 1)
        return std::nullopt;
    const auto vector_length = static_cast<std::size_t>(length);
    PdfLayout layout{PdfGeneration::v1_02,
                     v1_02_header_values,
                     1,
                     vector_length,
                     multi_space ? v1_02_msd_values_per_dimension * vector_length : 2 * vector_length,
                     {}};
    if (!read_counts(file, tree_count, layout))
        return std::nullopt;
    return layout;
}

// Positions (in float32 values, relative to the pdf) of the means, the variances and, for
// multi-space pdfs, the kept voiced weight.
struct PdfValueOrder {
    std::vector<std::size_t> means;
    std::vector<std::size_t> variances;
    std::optional<std::size_t> weight;
};

// For a multi-space pdf of vector length 2, the 1.02 order gives means at 0 and 4, variances at 1
// and 5 and the weight at 2. The 1.03 order with one HTK stream gives means at 0 and 2, variances
// at 1 and 3 and the weight at 4, after the pairs.
PdfValueOrder value_order(const PdfLayout& layout, bool multi_space)
{
    PdfValueOrder order;
    const std::size_t n = layout.vector_length;
    if (layout.generation == PdfGeneration::v1_02) {
        const std::size_t stride = multi_space ? v1_02_msd_values_per_dimension : 1;
        for (std::size_t d = 0; d < n; ++d) {
            order.means.push_back(multi_space ? stride * d : d);
            order.variances.push_back(multi_space ? stride * d + 1 : n + d);
        }
        if (multi_space)
            order.weight = 2;
        return order;
    }
    const std::size_t streams = multi_space ? layout.stream_count : 1;
    const std::size_t per_stream = n / streams;
    const std::size_t stream_values = multi_space ? 2 * per_stream + 2 : 2 * per_stream;
    for (std::size_t l = 0; l < streams; ++l)
        for (std::size_t d = 0; d < per_stream; ++d) {
            order.means.push_back(l * stream_values + 2 * d);
            order.variances.push_back(l * stream_values + 2 * d + 1);
        }
    if (multi_space)
        order.weight = 2 * per_stream;
    return order;
}

// Appends the big-endian value at `index` of `file` in little-endian order.
void append_swapped(std::string& out, std::string_view file, std::size_t index)
{
    // Copies bytes 3, 2, 1 and 0 of the value without interpreting them, so a float keeps its
    // exact bit pattern.
    for (std::size_t i = value_size; i > 0; --i)
        out.push_back(file[index * value_size + i - 1]);
}

} // namespace

ConvertedPdf convert_legacy_pdf(std::string_view file, bool multi_space, std::size_t tree_count,
                                std::string_view source)
{
    const auto fail = [&](const std::string& what) {
        throw std::runtime_error(std::string(source) + ": " + what);
    };
    auto late = as_v1_03(file, multi_space, tree_count);
    auto early = as_v1_02(file, multi_space, tree_count);
    const std::string shape = std::to_string(tree_count) + (tree_count == 1 ? " tree" : " trees") +
                              (multi_space ? ", multi-space" : "") + ", " + std::to_string(file.size()) +
                              " bytes";
    // Only a multi-space file can fit both. A plain 1.03 file starts with flag 0, which the 1.02
    // reading rejects as a vector length, but the multi-space flag 1 also reads as a 1.02 vector
    // length of 1, and then the counts and file size have to decide.
    if (late && early)
        fail("the pdf file fits both the 1.02 and the 1.03 format (" + shape + ")");
    if (!late && !early)
        fail("not a pdf file of the 1.0x formats for " + shape);
    const PdfLayout& layout = late ? *late : *early;

    ConvertedPdf converted{layout.generation, layout.vector_length, {}};
    const PdfValueOrder order = value_order(layout, multi_space);
    std::size_t total = 0;
    for (const std::uint32_t count : layout.counts) {
        // The block starts with the counts of all trees, so they are written before the first pdf.
        append_le32(converted.block, count);
        total += count;
    }
    converted.block.reserve(converted.block.size() +
                            total * (2 * layout.vector_length + (multi_space ? 1 : 0)) * value_size);
    for (std::size_t pdf = 0; pdf < total; ++pdf) {
        // With the 1.03 header, two trees and 4 values per pdf, the second pdf starts at value 3 +
        // 2 + 1 * 4 = 9.
        const std::size_t base = layout.header_values + layout.counts.size() + pdf * layout.pdf_values;
        for (const std::size_t index : order.means)
            append_swapped(converted.block, file, base + index);
        for (const std::size_t index : order.variances)
            append_swapped(converted.block, file, base + index);
        if (order.weight) {
            const float weight = std::bit_cast<float>(big_endian_u32(file, base + *order.weight));
            // Written as a negated range test so that a NaN weight, which fails both comparisons,
            // is rejected too. The number in the message starts at 1 and runs on across the trees.
            if (!(weight >= 0.0f && weight <= 1.0f))
                fail("pdf " + std::to_string(pdf + 1) + " has a voiced weight outside [0, 1]");
            append_swapped(converted.block, file, base + *order.weight);
        }
    }
    return converted;
}

} // namespace tts
