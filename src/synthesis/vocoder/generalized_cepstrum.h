#pragma once
// Generalized cepstral conversions of hts_engine's vocoder (gamma = -1/stage): gain
// normalisation and its inverse, change of gamma, and change of gamma with frequency
// warping. Vectors hold order + 1 coefficients.

#include "synthesis/vocoder/mel_cepstrum.h"

#include <span>
#include <vector>

namespace tts::vocoder {

// Gain normalisation of a generalized cepstrum, in place.
void normalize_gain(std::span<double> c, double gamma);

// The inverse of normalize_gain, in place.
void denormalize_gain(std::span<double> c, double gamma);

class GeneralizedCepstrum {
public:
    // Generalized cepstrum `in` (gamma `gamma_in`) to `out` (gamma `gamma_out`, its own
    // order); `in` and `out` may be the same vector.
    void change_gamma(std::span<const double> in, double gamma_in, std::span<double> out, double gamma_out);

    // Mel-generalized cepstrum `in` (alpha_in, gamma_in) to `out` (alpha_out, gamma_out,
    // its own order). Both are gain-unnormalised; `in` is used as scratch when the
    // alphas are equal, and may then be the same vector as `out`.
    void convert(std::span<double> in, double alpha_in, double gamma_in, std::span<double> out,
                 double alpha_out, double gamma_out);

    CepstrumScratch& cepstrum() { return cepstrum_; }

private:
    std::vector<double> input_;
    CepstrumScratch cepstrum_;
};

} // namespace tts::vocoder
