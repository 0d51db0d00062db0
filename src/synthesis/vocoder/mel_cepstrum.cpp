#include "synthesis/vocoder/mel_cepstrum.h"

#include <algorithm>
#include <cmath>

namespace tts::vocoder {

void mel_cepstrum_to_mlsa(std::span<const double> mc, std::span<double> b, double alpha)
{
    const std::size_t order = mc.size() - 1;
    if (alpha == 0.0) {
        if (mc.data() != b.data())
            std::copy(mc.begin(), mc.end(), b.begin());
        return;
    }
    b[order] = mc[order];
    for (std::size_t k = order; k-- > 0;)
        b[k] = mc[k] - alpha * b[k + 1];
}

void mlsa_to_mel_cepstrum(std::span<const double> b, std::span<double> mc, double alpha)
{
    const std::size_t order = b.size() - 1;
    double next = mc[order] = b[order];
    for (std::size_t k = order; k-- > 0;) {
        mc[k] = b[k] + alpha * next;
        next = b[k];
    }
}

void CepstrumScratch::warp(std::span<const double> in, std::span<double> out, double alpha)
{
    const std::size_t out_order = out.size() - 1;
    const double beta = 1 - alpha * alpha;
    previous_.assign(out.size(), 0.0);
    std::fill(out.begin(), out.end(), 0.0);
    // Feeds the input from its last coefficient to its first through a chain of all-pass
    // sections; `previous_` holds the chain's values before the current step.
    for (std::size_t i = in.size(); i-- > 0;) {
        previous_[0] = out[0];
        out[0] = in[i] + alpha * previous_[0];
        if (out_order >= 1) {
            previous_[1] = out[1];
            out[1] = beta * previous_[0] + alpha * previous_[1];
        }
        for (std::size_t j = 2; j <= out_order; ++j) {
            previous_[j] = out[j];
            out[j] = previous_[j - 1] + alpha * (previous_[j] - out[j - 1]);
        }
    }
}

double CepstrumScratch::mlsa_energy(std::span<const double> b, double alpha)
{
    mel_cepstrum_.resize(b.size());
    cepstrum_.resize(impulse_response_length);
    mlsa_to_mel_cepstrum(b, mel_cepstrum_, alpha);
    warp(mel_cepstrum_, cepstrum_, -alpha);

    // Minimum-phase impulse response of the cepstrum: h[n] = sum k c[k] h[n - k] / n.
    weighted_.resize(impulse_response_length);
    for (std::size_t k = 1; k < impulse_response_length; ++k)
        weighted_[k] = static_cast<double>(k) * cepstrum_[k];
    impulse_response_.resize(impulse_response_length);
    double* h = impulse_response_.data();
    h[0] = std::exp(cepstrum_[0]);
    for (std::size_t n = 1; n < impulse_response_length; ++n) {
        double sum = 0.0;
        for (std::size_t k = 1; k <= n; ++k)
            sum += weighted_[k] * h[n - k];
        h[n] = sum / static_cast<double>(n);
    }
    double energy = 0.0;
    for (std::size_t n = 0; n < impulse_response_length; ++n)
        energy += h[n] * h[n];
    return energy;
}

void CepstrumScratch::postfilter(std::span<double> mc, double alpha, double beta)
{
    filter_.resize(mc.size());
    mel_cepstrum_to_mlsa(mc, filter_, alpha);
    const double before = mlsa_energy(filter_, alpha);
    filter_[1] -= beta * alpha * filter_[2];
    for (std::size_t k = 2; k < filter_.size(); ++k)
        filter_[k] *= 1.0 + beta;
    const double after = mlsa_energy(filter_, alpha);
    filter_[0] += std::log(before / after) / 2;
    mlsa_to_mel_cepstrum(filter_, mc, alpha);
}

} // namespace tts::vocoder
