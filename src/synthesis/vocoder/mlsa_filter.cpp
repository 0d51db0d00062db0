/*
 * Filters excitation by an approximate exponential of the mel-cepstral transfer function, sample
 * by sample. run() applies the gain c[0] as a true exponential, then first_section() handles c[1]
 * and second_section() the remaining coefficients. Both sections keep the stage outputs of the
 * last sample as state, so samples must arrive in order.
 */
#include "synthesis/vocoder/mlsa_filter.h"

#include <cmath>

namespace tts::vocoder {
namespace {

// Coefficients of the 5th-order Padé approximation of exp, from degree 0 up.
constexpr std::array<double, pade_order + 1> pade = {1.00000000000, 0.49993910000, 0.11070980000,
                                                     0.01369984000, 0.00095648530, 0.00003041721};

using StageValues = std::array<double, pade_order>;

} // namespace

MlsaFilter::MlsaFilter(std::size_t order, double alpha)
    : order_(order),
      alpha_(alpha),
      alpha_complement_(1 - alpha * alpha),
      chain_(2 * (order + 1) * pade_order, 0.0)
{
}

double MlsaFilter::first_section(double x, double b1)
{
    double out = 0.0;
    // Goes from the highest stage down because stage i needs the last sample's output of stage i -
    // 1, which this loop overwrites next.
    for (std::size_t i = pade_order; i >= 1; --i) {
        first_state_[i] = alpha_complement_ * first_outputs_[i - 1] + alpha_ * first_state_[i];
        first_outputs_[i] = first_state_[i] * b1;
        const double v = first_outputs_[i] * pade[i];
        // The alternating signs feed back the denominator, the Padé polynomial at -w, while `out`
        // gathers the numerator at w; their ratio approximates exp(w).
        x += (i & 1) != 0 ? v : -v;
        out += v;
    }
    first_outputs_[0] = x;
    return out + x;
}

double MlsaFilter::second_section(double x, const double* b)
{
    const double a = alpha_;
    const std::size_t half = (order_ + 1) * pade_order;
    // The chain values of the last sample, and the place for this sample's.
    const double* past = chain_.data() + (past_in_second_half_ ? half : 0);
    double* present = chain_.data() + (past_in_second_half_ ? 0 : half);
    past_in_second_half_ = !past_in_second_half_;
    // Stage s filters the output of stage s (index s of second_outputs_) into stage s + 1.
    StageValues last{};
    StageValues sum{};
    // second_outputs_ keeps the last sample's values until the final loop, so the stages do not
    // depend on each other here.
    for (std::size_t s = 0; s < pade_order; ++s) {
        last[s] = alpha_complement_ * second_outputs_[s] + a * past[pade_order + s];
        present[pade_order + s] = last[s];
    }
    // With order 1 this loop is skipped, the sums stay 0 and the section returns x unchanged.
    for (std::size_t i = 2; i <= order_; ++i) {
        const double* old = past + i * pade_order;
        const double* before = old - pade_order;
        double* row = present + i * pade_order;
        const double bi = b[i];
        for (std::size_t s = 0; s < pade_order; ++s) {
            const double value = before[s] + a * (old[s] - last[s]);
            row[s] = value;
            sum[s] += value * bi;
            last[s] = value;
        }
    }
    double out = 0.0;
    for (std::size_t i = pade_order; i >= 1; --i) {
        second_outputs_[i] = sum[i - 1];
        const double v = second_outputs_[i] * pade[i];
        x += (i & 1) != 0 ? v : -v;
        out += v;
    }
    second_outputs_[0] = x;
    return out + x;
}

void MlsaFilter::run(std::span<double> samples, std::span<double> coefficients,
                     std::span<const double> increment, double volume)
{
    double* c = coefficients.data();
    const double* step = increment.data();
    const std::size_t count = order_ + 1;
    for (double& sample : samples) {
        double x = sample;
        // The gain is a logarithm; a zero sample needs no exp() because scaling would leave it
        // zero.
        if (x != 0.0)
            x *= std::exp(c[0]);
        x = first_section(x, c[1]);
        x = second_section(x, c);
        sample = x * volume;
        for (std::size_t i = 0; i < count; ++i)
            c[i] += step[i];
    }
}

} // namespace tts::vocoder
