#pragma once
// Mel-cepstral conversions of hts_engine's vocoder: mel-cepstrum to and from MLSA filter
// coefficients, frequency warping, the impulse response energy of a filter, and the
// postfilter that sharpens formants while keeping each frame's energy. All vectors hold
// order + 1 coefficients.

#include <cstddef>
#include <span>
#include <vector>

namespace tts::vocoder {

// Length of the impulse response that measures a frame's energy.
inline constexpr std::size_t impulse_response_length = 576;

// Mel-cepstrum to MLSA filter coefficients; `mc` and `b` may be the same vector.
void mel_cepstrum_to_mlsa(std::span<const double> mc, std::span<double> b, double alpha);

// MLSA filter coefficients back to mel-cepstrum (`b` and `mc` distinct).
void mlsa_to_mel_cepstrum(std::span<const double> b, std::span<double> mc, double alpha);

// Reusable buffers of the conversions below; one per utterance.
class CepstrumScratch {
public:
    // Frequency warping of `in` by all-pass constant `alpha` into `out` (its own order);
    // `out` must not overlap `in`.
    void warp(std::span<const double> in, std::span<double> out, double alpha);

    // Energy of the first impulse_response_length samples of the MLSA filter `b`.
    double mlsa_energy(std::span<const double> b, double alpha);

    // Sharpens mel-cepstrum `mc` by `beta` keeping its energy (order above 1, beta > 0).
    void postfilter(std::span<double> mc, double alpha, double beta);

private:
    std::vector<double> mel_cepstrum_;
    std::vector<double> cepstrum_;
    std::vector<double> weighted_;
    std::vector<double> reversed_response_;
    std::vector<double> filter_;
};

} // namespace tts::vocoder
