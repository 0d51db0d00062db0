#pragma once
// The MGLSA filter of hts_engine's vocoder (stage > 0, gamma = -1/stage): `stage` equal
// all-pole sections in cascade, each a chain of first-order all-pass sections over the
// coefficients b[1] ... b[order].
//
// The arithmetic is the library's, operation for operation. The feedback value of a
// section only depends on that section's state from the samples before, so all sections
// advance side by side through one pass over their chains, and only the cheap state
// updates that need the section's input run one after the other. Chain values are stored
// once per sample and read at an offset of one the next sample instead of being moved.

#include <cstddef>
#include <span>
#include <vector>

namespace tts::vocoder {

class MglsaFilter {
public:
    MglsaFilter(std::size_t order, std::size_t stage, double alpha);

    // Filters one frame in place: `samples` holds the excitation and receives the output
    // times `volume`. `coefficients` (gain, then order values) are the filter at the
    // frame's start; each sample moves them on by `increment`.
    void run(std::span<double> samples, std::span<double> coefficients, std::span<const double> increment,
             double volume);

private:
    double filter(double x, const double* b);

    std::size_t order_;
    std::size_t stage_;
    double alpha_;
    double alpha_complement_;
    // Per section: the all-pass input state, and the chain values of the last sample,
    // order x stage with the section index running fastest.
    std::vector<double> input_state_;
    std::vector<double> chain_;
    std::vector<double> last_;
    std::vector<double> before_;
    std::vector<double> feedback_;
};

} // namespace tts::vocoder
