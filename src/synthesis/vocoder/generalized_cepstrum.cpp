/*
 * Converts generalized cepstra between gammas and warping constants, with element 0 of each vector
 * carrying the gain. The recursion that changes gamma works on gain-normalised coefficients, so
 * convert() normalises with the old gamma, runs the recursion and denormalises with the new one.
 * Where the alphas differ, warping comes before all of that.
 */
#include "synthesis/vocoder/generalized_cepstrum.h"

#include <algorithm>
#include <cmath>

namespace tts::vocoder {

void normalize_gain(std::span<double> c, double gamma)
{
    if (gamma == 0.0) {
        c[0] = std::exp(c[0]);
        return;
    }
    // With gamma -0.5, {1, 0.2} gives k = 0.5 and becomes {4, 0.4}; denormalize_gain turns that
    // back into {1, 0.2}.
    const double k = 1.0 + gamma * c[0];
    for (std::size_t i = c.size() - 1; i >= 1; --i)
        c[i] = c[i] / k;
    c[0] = std::pow(k, 1.0 / gamma);
}

void denormalize_gain(std::span<double> c, double gamma)
{
    if (gamma == 0.0) {
        c[0] = std::log(c[0]);
        return;
    }
    const double k = std::pow(c[0], gamma);
    for (std::size_t i = c.size() - 1; i >= 1; --i)
        c[i] = k * c[i];
    c[0] = (k - 1.0) / gamma;
}

void GeneralizedCepstrum::change_gamma(std::span<const double> in, double gamma_in, std::span<double> out,
                                       double gamma_out)
{
    input_.assign(in.begin(), in.end());
    const std::size_t in_order = in.size() - 1;
    out[0] = input_[0];
    for (std::size_t i = 1; i < out.size(); ++i) {
        double sum_out = 0.0;
        double sum_in = 0.0;
        const std::size_t last = std::min(in_order, i - 1);
        for (std::size_t k = 1; k <= last; ++k) {
            const std::size_t mk = i - k;
            const double product = input_[k] * out[mk];
            sum_out += static_cast<double>(k) * product;
            sum_in += static_cast<double>(mk) * product;
        }
        // From gamma -0.5 to 1, inputs 0.5 and 0.2 after the gain give out[1] = 0.5, then (0.25 +
        // 0.125) / 2 = 0.1875 of change, so out[2] = 0.3875.
        const double change = (gamma_out * sum_out - gamma_in * sum_in) / static_cast<double>(i);
        out[i] = i <= in_order ? input_[i] + change : change;
    }
}

void GeneralizedCepstrum::convert(std::span<double> in, double alpha_in, double gamma_in, std::span<double> out,
                                  double alpha_out, double gamma_out)
{
    if (alpha_in == alpha_out) {
        normalize_gain(in, gamma_in);
        change_gamma(in, gamma_in, out, gamma_out);
    } else {
        // Composes the two warpings into one: from alpha 0.42 to 0 it warps by -0.42.
        cepstrum_.warp(in, out, (alpha_out - alpha_in) / (1 - alpha_in * alpha_out));
        normalize_gain(out, gamma_in);
        change_gamma(out, gamma_in, out, gamma_out);
    }
    denormalize_gain(out, gamma_out);
}

} // namespace tts::vocoder
