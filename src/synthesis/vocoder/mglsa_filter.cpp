/*
 * Runs excitation through `stage` cascaded sections while the coefficients glide from sample to
 * sample. filter() first works out every section's feedback from stored state, then passes the
 * sample through the sections in order. run() applies the gain before filter() and the volume
 * after it, so the volume never enters the filter's state.
 */
#include "synthesis/vocoder/mglsa_filter.h"

namespace tts::vocoder {

MglsaFilter::MglsaFilter(std::size_t order, std::size_t stage, double alpha)
    : order_(order),
      stage_(stage),
      alpha_(alpha),
      alpha_complement_(1 - alpha * alpha),
      input_state_(stage, 0.0),
      chain_(order * stage, 0.0),
      last_(stage),
      before_(stage),
      feedback_(stage)
{
}

double MglsaFilter::filter(double x, const double* b)
{
    const double a = alpha_;
    const std::size_t sections = stage_;
    double* chain = chain_.data();
    double* last = last_.data();
    double* before = before_.data();
    double* feedback = feedback_.data();
    const double* input = input_state_.data();
    for (std::size_t s = 0; s < sections; ++s) {
        // Row 0 is about to be replaced, and row 1 still needs its value from the last sample.
        before[s] = chain[s];
        last[s] = input[s];
        chain[s] = input[s];
        feedback[s] = input[s] * b[1];
    }
    for (std::size_t i = 1; i < order_; ++i) {
        double* row = chain + i * sections;
        const double bi = b[i + 1];
        for (std::size_t s = 0; s < sections; ++s) {
            const double old = row[s];
            const double value = before[s] + a * (old - last[s]);
            row[s] = value;
            feedback[s] += value * bi;
            before[s] = old;
            last[s] = value;
        }
    }
    for (std::size_t s = 0; s < sections; ++s) {
        x -= feedback[s];
        // Takes x after this section's own feedback and before the next section's; the next
        // sample's chain pass starts from this value.
        input_state_[s] = a * input_state_[s] + alpha_complement_ * x;
    }
    return x;
}

void MglsaFilter::run(std::span<double> samples, std::span<double> coefficients,
                      std::span<const double> increment, double volume)
{
    double* c = coefficients.data();
    const double* step = increment.data();
    const std::size_t count = order_ + 1;
    for (double& sample : samples) {
        sample = filter(sample * c[0], c) * volume;
        // Stepping after the sample means the first one uses the coefficients exactly as passed
        // in.
        for (std::size_t i = 0; i < count; ++i)
            c[i] += step[i];
    }
}

} // namespace tts::vocoder
