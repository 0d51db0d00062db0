#pragma once
// Line spectral pairs of hts_engine's vocoder for stage > 0: conversion to linear
// prediction and on to MGLSA filter coefficients, the stability fix-up and the
// postfilter. An LSP vector holds the gain, then `order` frequencies in radians.

#include "synthesis/vocoder/generalized_cepstrum.h"

#include <cstddef>
#include <span>
#include <vector>

namespace tts::vocoder {

class LineSpectralPairs {
public:
    LineSpectralPairs(std::size_t stage, bool use_log_gain);

    // MGLSA filter coefficients (gain, then the gamma-scaled coefficients) of `lsp`.
    // `lsp` and `filter` may be the same vector: the library then reads the gain after
    // the conversion overwrote it with 1, which its first frame relies on.
    void to_filter(std::span<const double> lsp, std::span<double> filter, double alpha);

    // Pushes the frequencies apart where they come closer than the minimum distance.
    static void stabilize(std::span<double> lsp);

    // Sharpens the spectral peaks by `beta`, keeping the frame's energy (order above 1,
    // beta > 0).
    void postfilter(std::span<double> lsp, double alpha, double beta);

private:
    // Linear prediction coefficients (1, a1 ... a_order) of the frequencies in `lsp`.
    void to_linear_prediction(std::span<const double> frequencies, std::span<double> lpc);
    // Mel-generalized cepstrum (gain normalised, multiplied by -stage) of `lsp` into `out`.
    void to_mel_generalized(std::span<const double> lsp, std::span<double> out);
    double energy(std::span<const double> lsp, double alpha);

    std::size_t stage_;
    double gamma_;
    bool use_log_gain_;
    GeneralizedCepstrum cepstrum_;
    std::vector<double> frequencies_;
    std::vector<double> sum_polynomial_;
    std::vector<double> difference_polynomial_;
    std::vector<double> energy_input_;
    std::vector<double> energy_response_;
    std::vector<double> sharpened_;
};

} // namespace tts::vocoder
