#pragma once
// pdf files of hts_engine 1.0x voices (dur.pdf, mgc.pdf, lf0.pdf, lpf.pdf, gv-*.pdf) and
// their conversion into the pdf blocks of an .htsvoice image.
//
// Two generations exist, both big-endian int32/float32 with no magic number:
//   1.00-1.02: vector size, one pdf count per tree, then the pdfs. A pdf holds all means
//              then all variances; a multi-space pdf holds, per dimension, mean,
//              variance, voiced weight, unvoiced weight.
//   1.03-1.06: multi-space flag, HTK stream count, vector size, the counts, the pdfs. A
//              pdf holds (mean, variance) pairs; a multi-space pdf holds, per HTK stream,
//              its pairs followed by its voiced and unvoiced weights.
// The generation is told apart by the fields and the exact file size, given the number of
// trees of the paired tree file and whether the file is multi-space.
//
// An .htsvoice pdf block holds little-endian uint32 counts and float32 pdfs: all means,
// all variances and, for multi-space pdfs, the voiced weight of the first stream only
// (the only weight 1.0x used).

#include <cstddef>
#include <string>
#include <string_view>

namespace tts {

enum class PdfGeneration { v1_02, v1_03 };

struct ConvertedPdf {
    PdfGeneration generation = PdfGeneration::v1_03;
    std::size_t vector_length = 0; // means per pdf: all windows (all states for durations)
    std::string block;             // the .htsvoice pdf block
};

// Throws std::runtime_error naming `source` when the file fits neither generation, fits
// both, or holds a voiced weight outside [0, 1].
ConvertedPdf convert_legacy_pdf(std::string_view file, bool multi_space, std::size_t tree_count,
                                std::string_view source);

} // namespace tts
