#pragma once
// The MLSA filter of hts_engine's vocoder (stage 0): the exponential of the mel-cepstral
// transfer function through a 5th-order Padé approximation, as two cascaded sections, the
// first for the coefficient b[1] alone, the second for b[2] ... b[order] through a chain
// of first-order all-pass sections.
//
// The arithmetic is the library's, operation for operation, but ordered for speed: the
// five Padé stages of one sample only read the stage outputs of the sample before, so the
// second section runs all stages side by side through one pass over the chain. The
// chain's values are not moved along after every sample: each sample writes its values
// once, into one half of a double buffer, and the next sample reads them from there at
// an offset of one.

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace tts::vocoder {

inline constexpr std::size_t pade_order = 5;

class MlsaFilter {
public:
    MlsaFilter(std::size_t order, double alpha);

    // Filters one frame in place: `samples` holds the excitation and receives the
    // output times `volume`. `coefficients` (order + 1 values) are the filter at the
    // frame's start; each sample moves them on by `increment`.
    void run(std::span<double> samples, std::span<double> coefficients, std::span<const double> increment,
             double volume);

private:
    double first_section(double x, double b1);
    double second_section(double x, const double* b);

    std::size_t order_;
    double alpha_;
    double alpha_complement_;
    // First section: all-pass state and stage outputs of the last sample.
    std::array<double, pade_order + 1> first_state_{};
    std::array<double, pade_order + 1> first_outputs_{};
    // Second section: stage outputs of the last sample; the chain's values of the last
    // sample and of the current one, two halves of (order + 1) x pade_order values with the
    // stage index running fastest (row 0 unused), the halves swapping roles every sample.
    std::array<double, pade_order + 1> second_outputs_{};
    std::vector<double> chain_;
    bool past_in_second_half_ = false;
};

} // namespace tts::vocoder
