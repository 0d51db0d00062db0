#include "synthesis/vocoder/mel_cepstrum.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace tts::vocoder {
namespace {

// Sweeps of the frequency warping that run side by side.
constexpr std::size_t warp_lanes = 8;

// Independent partial sums of each impulse response value.
constexpr std::size_t partial_sums = 8;

} // namespace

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
    std::fill(out.begin(), out.end(), 0.0);
    // The input goes in from its last coefficient to its first, each one sweeping a chain
    // of all-pass sections over the output. Column j of a sweep needs the sweep's own
    // column j - 1 and the last sweep's columns j - 1 and j, so up to warp_lanes sweeps
    // run together, each one column behind the one before; every lane carries the last
    // sweep's and its own value of its previous column.
    double* g = out.data();
    const std::ptrdiff_t last_column = static_cast<std::ptrdiff_t>(out_order);
    for (std::size_t done = 0; done < in.size(); done += warp_lanes) {
        const std::size_t lanes = std::min(warp_lanes, in.size() - done);
        std::array<double, warp_lanes> input{};
        for (std::size_t r = 0; r < lanes; ++r)
            input[r] = in[in.size() - 1 - done - r];
        std::array<double, warp_lanes> old_previous{};
        std::array<double, warp_lanes> new_previous{};
        const auto step = [&](std::size_t r, std::ptrdiff_t column) {
            const double old = g[column];
            double value;
            if (column == 0)
                value = input[r] + alpha * old;
            else if (column == 1)
                value = beta * old_previous[r] + alpha * old;
            else
                value = old_previous[r] + alpha * (old - new_previous[r]);
            g[column] = value;
            old_previous[r] = old;
            new_previous[r] = value;
        };
        const std::ptrdiff_t steps = last_column + static_cast<std::ptrdiff_t>(lanes);
        const std::ptrdiff_t lane_count = static_cast<std::ptrdiff_t>(lanes);
        std::ptrdiff_t j = 0;
        // The lanes start and end one column apart: the first and last steps check each
        // lane's column; the stretch where every lane is past column 1 and before the end
        // needs no checks.
        for (; j < steps && j <= lane_count; ++j)
            for (std::ptrdiff_t r = 0; r < lane_count; ++r)
                if (j - r >= 0 && j - r <= last_column)
                    step(static_cast<std::size_t>(r), j - r);
        if (lanes == warp_lanes)
            for (; j <= last_column; ++j)
                for (std::size_t r = 0; r < warp_lanes; ++r) {
                    const std::ptrdiff_t column = j - static_cast<std::ptrdiff_t>(r);
                    const double old = g[column];
                    const double value = old_previous[r] + alpha * (old - new_previous[r]);
                    g[column] = value;
                    old_previous[r] = old;
                    new_previous[r] = value;
                }
        for (; j < steps; ++j)
            for (std::ptrdiff_t r = 0; r < lane_count; ++r)
                if (j - r >= 0 && j - r <= last_column)
                    step(static_cast<std::size_t>(r), j - r);
    }
}

double CepstrumScratch::mlsa_energy(std::span<const double> b, double alpha)
{
    mel_cepstrum_.resize(b.size());
    cepstrum_.resize(impulse_response_length);
    mlsa_to_mel_cepstrum(b, mel_cepstrum_, alpha);
    warp(mel_cepstrum_, cepstrum_, -alpha);

    // Minimum-phase impulse response of the cepstrum: h[n] = sum k c[k] h[n - k] / n,
    // stored backwards (h[n] at index length - 1 - n) so that both factors of the sum
    // run forwards. The sum is split over independent partial sums, which changes its
    // rounding slightly, but only the ratio of two energies is ever used.
    const std::size_t length = impulse_response_length;
    weighted_.resize(length);
    for (std::size_t k = 1; k < length; ++k)
        weighted_[k] = static_cast<double>(k) * cepstrum_[k];
    reversed_response_.resize(length);
    double* reversed = reversed_response_.data();
    const double* weights = weighted_.data();
    reversed[length - 1] = std::exp(cepstrum_[0]);
    double energy = reversed[length - 1] * reversed[length - 1];
    for (std::size_t n = 1; n < length; ++n) {
        // h[n - k] for k = 1 ... n is reversed[length - n - 1 + k].
        const double* past = reversed + (length - n - 1);
        std::array<double, partial_sums> sums{};
        std::size_t k = 1;
        for (; k + partial_sums <= n + 1; k += partial_sums)
            for (std::size_t l = 0; l < partial_sums; ++l)
                sums[l] += weights[k + l] * past[k + l];
        double sum = 0.0;
        for (; k <= n; ++k)
            sum += weights[k] * past[k];
        for (const double partial : sums)
            sum += partial;
        const double value = sum / static_cast<double>(n);
        reversed[length - 1 - n] = value;
        energy += value * value;
    }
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
