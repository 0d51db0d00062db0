/*
 * Turns a gain and line spectral frequencies into coefficients for the MGLSA filter, and
 * conditions the frequencies beforehand. to_filter() goes through linear prediction, a
 * mel-generalized cepstrum and MLSA form, ending with a normalised gain and gamma-scaled
 * coefficients. postfilter() moves the frequencies, then corrects the gain from energy() taken
 * before and after the move. The member vectors are scratch that each conversion overwrites, so
 * calls on one object must not overlap.
 */
#include "synthesis/vocoder/line_spectral_pairs.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tts::vocoder {
namespace {

// Frequencies closer than this share of pi / (order + 1) are pushed apart, in at most
// stability_passes passes.
constexpr double stability_share = 0.25;
constexpr int stability_passes = 4;

// One of the two LSP polynomials as a cascade of second-order sections, driven by an
// impulse: `coefficient[i]` = -2 cos(frequency i); `state` holds the current, last and
// last-but-one values of sections + 1 taps.
struct SectionCascade {
    std::span<const double> coefficient;
    std::span<double> current;
    std::span<double> last;
    std::span<double> before_last;

    void step()
    {
        // Each section applies 1 + coefficient * z^-1 + z^-2, and its output feeds the next
        // section within the same step. Tap i's history can shift at once because only section i
        // reads it.
        for (std::size_t i = 0; i < coefficient.size(); ++i) {
            current[i + 1] = current[i] + coefficient[i] * last[i] + before_last[i];
            before_last[i] = last[i];
            last[i] = current[i];
        }
    }
};

} // namespace

LineSpectralPairs::LineSpectralPairs(std::size_t stage, bool use_log_gain)
    : stage_(stage), gamma_(-1.0 / static_cast<double>(stage)), use_log_gain_(use_log_gain)
{
}

void LineSpectralPairs::to_linear_prediction(std::span<const double> frequencies, std::span<double> lpc)
{
    const std::size_t order = frequencies.size();
    const bool odd = order % 2 != 0;
    const std::size_t sum_sections = (order + 1) / 2;
    const std::size_t difference_sections = order / 2;

    frequencies_.resize(order);
    // Frequencies go alternately to the two polynomials: order 5 gives 3 sum and 2 difference
    // sections, order 4 gives 2 and 2. All are read here, before `lpc` is written, which is what
    // lets both share storage.
    for (std::size_t i = 0; i < sum_sections; ++i)
        frequencies_[i] = -2.0 * std::cos(frequencies[2 * i]);
    for (std::size_t i = 0; i < difference_sections; ++i)
        frequencies_[sum_sections + i] = -2.0 * std::cos(frequencies[2 * i + 1]);
    sum_polynomial_.assign(3 * (sum_sections + 1), 0.0);
    difference_polynomial_.assign(3 * (difference_sections + 1), 0.0);
    const auto cascade = [](std::span<const double> coefficient, std::span<double> state) {
        const std::size_t taps = coefficient.size() + 1;
        return SectionCascade{coefficient, state.subspan(0, taps), state.subspan(taps, taps),
                              state.subspan(2 * taps, taps)};
    };
    SectionCascade sum = cascade(std::span<const double>(frequencies_).first(sum_sections), sum_polynomial_);
    SectionCascade difference =
        cascade(std::span<const double>(frequencies_).subspan(sum_sections), difference_polynomial_);

    // The impulse response of the analysis filter, one tap per step; the polynomials'
    // extra roots at z = -1 and z = 1 (order even) or z = +-1 on the difference side
    // (order odd) come in through the inputs.
    double input = 1.0;
    double last_input = 0.0;
    double input_before_last = 0.0;
    for (std::size_t k = 0; k <= order; ++k) {
        if (odd) {
            sum.current[0] = input;
            difference.current[0] = input - input_before_last;
            input_before_last = last_input;
            last_input = input;
        } else {
            sum.current[0] = input + last_input;
            difference.current[0] = input - last_input;
            last_input = input;
        }
        sum.step();
        difference.step();
        // The output at k = 0 is the leading 1 and is not stored. Later ones are stored negated,
        // one place too low.
        if (k != 0)
            lpc[k - 1] = -0.5 * (sum.current[sum_sections] + difference.current[difference_sections]);
        input = 0.0;
    }
    // Runs from the top down so that each value is read before its slot is overwritten, undoing
    // the sign on the way. Order 2 with pi/3 and 2 pi/3 ends as {1, 0, 0}, up to rounding.
    for (std::size_t i = order; i-- > 0;)
        lpc[i + 1] = -lpc[i];
    lpc[0] = 1.0;
}

void LineSpectralPairs::to_mel_generalized(std::span<const double> lsp, std::span<double> out)
{
    to_linear_prediction(lsp.subspan(1), out);
    out[0] = use_log_gain_ ? std::exp(lsp[0]) : lsp[0];
    denormalize_gain(out, gamma_);
    // -stage is 1 / gamma, so 1 + gamma * c becomes the gain factor times the prediction
    // polynomial, and its power 1 / gamma is the all-pole filter repeated `stage` times.
    for (std::size_t i = out.size() - 1; i >= 1; --i)
        out[i] *= -static_cast<double>(stage_);
}

void LineSpectralPairs::to_filter(std::span<const double> lsp, std::span<double> filter, double alpha)
{
    to_mel_generalized(lsp, filter);
    // Equal alphas select the in-place branch of convert(), and equal gammas make its two sums
    // cancel, so values change by rounding only.
    cepstrum_.convert(filter, alpha, gamma_, filter, alpha, gamma_);
    mel_cepstrum_to_mlsa(filter, filter, alpha);
    normalize_gain(filter, gamma_);
    // MglsaFilter subtracts a plain sum of coefficient times chain value, so gamma has to be in
    // the coefficients already.
    for (std::size_t i = 1; i < filter.size(); ++i)
        filter[i] *= gamma_;
}

void LineSpectralPairs::stabilize(std::span<double> lsp)
{
    const std::size_t order = lsp.size() - 1;
    // For order 24 this is 0.25 * pi / 25, about 0.0314 radians.
    const double min = (stability_share * std::numbers::pi) / static_cast<double>(order + 1);
    for (int pass = 0; pass < stability_passes; ++pass) {
        bool moved = false;
        for (std::size_t j = 1; j < order; ++j) {
            const double distance = lsp[j + 1] - lsp[j];
            if (distance < min) {
                // Sharing the shortfall sets this pair `min` apart but can bring either frequency
                // closer to its other neighbour, hence the repeated passes.
                lsp[j] -= 0.5 * (min - distance);
                lsp[j + 1] += 0.5 * (min - distance);
                moved = true;
            }
        }
        if (lsp[1] < min) {
            lsp[1] = min;
            moved = true;
        }
        if (lsp[order] > std::numbers::pi - min) {
            lsp[order] = std::numbers::pi - min;
            moved = true;
        }
        if (!moved)
            break;
    }
}

double LineSpectralPairs::energy(std::span<const double> lsp, double alpha)
{
    energy_input_.resize(lsp.size());
    energy_response_.resize(impulse_response_length);
    to_mel_generalized(lsp, energy_input_);
    // At gamma 1 the transfer function is linear in its coefficients, and alpha 0 removes the
    // warping, so squares can be summed directly.
    cepstrum_.convert(energy_input_, alpha, gamma_, energy_response_, 0.0, 1.0);
    double sum = 0.0;
    for (const double value : energy_response_)
        sum += value * value;
    return sum;
}

void LineSpectralPairs::postfilter(std::span<double> lsp, double alpha, double beta)
{
    const std::size_t order = lsp.size() - 1;
    const double before = energy(lsp, alpha);
    sharpened_.assign(lsp.begin(), lsp.end());
    for (std::size_t i = 2; i < order; ++i) {
        // Reads only the unsharpened `lsp`, so no result depends on a neighbour already moved.
        // With beta 0.5 and neighbours 1.0 and 2.0, a frequency at 1.2 has below = 0.1 and above =
        // 0.4 and lands near 1.129, closer to its nearer neighbour. The first and last frequencies
        // stay put.
        const double above = beta * (lsp[i + 1] - lsp[i]);
        const double below = beta * (lsp[i] - lsp[i - 1]);
        sharpened_[i] = lsp[i - 1] + below +
                        (below * below * ((lsp[i + 1] - lsp[i - 1]) - (above + below))) /
                            ((below * below) + (above * above));
    }
    std::copy(sharpened_.begin(), sharpened_.end(), lsp.begin());
    const double after = energy(lsp, alpha);
    // The ratio is one of energies, so the gain takes its square root: a ratio of 4 adds about
    // 0.693 to a log gain or doubles a linear one.
    if (before != after) {
        if (use_log_gain_)
            lsp[0] += 0.5 * std::log(before / after);
        else
            lsp[0] *= std::sqrt(before / after);
    }
}

} // namespace tts::vocoder
