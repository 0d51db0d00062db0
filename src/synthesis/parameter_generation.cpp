/*
 * Computes each stream's parameters from the means and variances of the states, so that the values
 * and their window differences fit together. generate_parameter_streams lists the rows of present
 * frames, then solves one banded linear system per dimension. Dimension runs build_band, factorize
 * and substitute, then apply_global_variance where rows are marked for it; the order matters
 * because each step reads what earlier ones left in Scratch. The result owns the values, and its
 * views point into them.
 */
#include "synthesis/parameter_generation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace tts {
namespace {

// The library's bounds on variances and the constants of its global-variance iterations.
constexpr double infinite_precision = 1.0e+38;
constexpr double huge_variance = 1.0e+19;
constexpr double tiny_variance = 1.0e-19;
constexpr double initial_step = 0.1;
constexpr double step_decrease = 0.5;
constexpr double step_increase = 1.2;
constexpr double hmm_objective_weight = 1.0;
constexpr double gv_objective_weight = 1.0;
constexpr int gv_iterations = 5;

// Huge variances give precision 0, which takes the term out of the sums, and variances near zero
// are capped so that nothing is divided by zero: 4.0 gives 0.25, 0.0 gives 1e38 and 1e20 gives 0.
double inverse_variance(double variance)
{
    if (variance >= huge_variance)
        return 0.0;
    if (variance <= -huge_variance)
        return 0.0;
    if (variance <= tiny_variance && variance >= 0)
        return infinite_precision;
    if (variance >= -tiny_variance && variance < 0)
        return -infinite_precision;
    return 1.0 / variance;
}

// One window's coefficients from -max_width to +max_width, zero outside its own widths.
class Window {
public:
    Window(const HTS_SStream& stream, std::size_t index)
        : left_(stream.win_l_width[index]),
          right_(stream.win_r_width[index]),
          max_width_(static_cast<int>(stream.win_max_width)),
          coefficients_(2 * stream.win_max_width + 1, 0.0)
    {
        // The library's coefficients are indexed by the signed shift, while the vector starts at
        // 0, hence the offset: with max_width_ 1, shifts -1, 0 and 1 go to places 0, 1 and 2.
        for (int shift = left_; shift <= right_; ++shift)
            coefficients_[static_cast<std::size_t>(shift + max_width_)] = stream.win_coefficient[index][shift];
    }
    int left() const { return left_; }
    int right() const { return right_; }
    double operator[](int shift) const { return coefficients_[static_cast<std::size_t>(shift + max_width_)]; }

private:
    int left_;
    int right_;
    int max_width_;
    std::vector<double> coefficients_;
};

// Consecutive rows of one state.
struct Run {
    std::size_t state;
    // Rows count present frames only, so they close up over gaps: states of 3, 2 and 4 frames with
    // the second unvoiced give the runs {0, 0, 3} and {2, 3, 4}.
    std::size_t first_row;
    std::size_t rows;
};

// Working arrays of one static dimension, reused for every dimension and stream.
struct Scratch {
    std::vector<double> mean;      // rows x windows
    std::vector<double> precision; // rows x windows
    std::vector<double> wum;       // W'U^-1 mu
    std::vector<double> band;      // W'U^-1 W, then its LDL factors, rows x width
    std::vector<double> gv_band;   // W'U^-1 W kept for the global-variance iterations
    std::vector<double> g;
    std::vector<double> x;         // the dimension's parameters
};

// The parameter generation of one stream's dimension; member functions follow the steps
// of the library's generation and keep its order of operations.
class Dimension {
public:
    Dimension(Scratch& scratch, const std::vector<Window>& windows, std::size_t length, std::size_t width)
        : s_(scratch), length_(length), width_(width), window_count_(windows.size())
    {
        // The nonzero window coefficients in the order the band's sums take them: for each
        // window and shift, the coefficient applied to the neighbour's statistics, then the
        // band columns it adds to with theirs.
        for (std::size_t i = 0; i < window_count_; ++i) {
            const Window& window = windows[i];
            // For the window -0.5, 0, 0.5 and width 3, shift -1 gives coefficient 0.5 with column
            // {0, 0.5}, shift 0 is skipped, and shift 1 gives -0.5 with columns {0, -0.5} and {2,
            // 0.5}.
            for (int shift = window.left(); shift <= window.right(); ++shift) {
                if (window[-shift] == 0.0)
                    continue;
                // The range of columns starts empty and is closed below once the tap's columns are
                // in. Indices stay valid while columns_ grows, which pointers would not.
                Tap tap{shift, i, window[-shift], columns_.size(), columns_.size()};
                for (std::size_t j = 0; j < width_; ++j)
                    if (static_cast<int>(j) <= window.right() + shift && window[static_cast<int>(j) - shift] != 0.0)
                        columns_.push_back({j, window[static_cast<int>(j) - shift]});
                tap.last_column = columns_.size();
                taps_.push_back(tap);
            }
        }
    }

    // Each row's sums take the window terms in the same order as when the rows are built
    // one by one; going through the terms term by term leaves each row's sums independent
    // of the previous term's, so the processor overlaps them.
    void build_band(std::vector<double>& band)
    {
        std::fill(band.begin(), band.begin() + static_cast<long>(length_ * width_), 0.0);
        std::fill(s_.wum.begin(), s_.wum.begin() + static_cast<long>(length_), 0.0);
        const long length = static_cast<long>(length_);
        for (const Tap& tap : taps_) {
            // The rows whose neighbour at the tap's shift lies inside the utterance.
            const long begin = std::max(0L, -static_cast<long>(tap.shift));
            // With length 5, shift -1 covers rows 1 to 4 and shift 1 rows 0 to 3, so t + shift
            // stays a valid row.
            const long end = std::min(length, length - tap.shift);
            const auto wu = [&](long t) {
                return tap.coefficient * s_.precision[static_cast<std::size_t>(t + tap.shift) * window_count_ + tap.window];
            };
            for (long t = begin; t < end; ++t)
                s_.wum[static_cast<std::size_t>(t)] +=
                    wu(t) * s_.mean[static_cast<std::size_t>(t + tap.shift) * window_count_ + tap.window];
            for (std::size_t k = tap.first_column; k < tap.last_column; ++k) {
                const Column& column = columns_[k];
                // The matrix is symmetric, so only its upper half is stored: column j of row t is
                // the entry (t, t + j). Rows whose partner lies past the end are left out; with
                // length 5, column 2 stops after row 2.
                const long column_end = std::min(end, length - static_cast<long>(column.index));
                double* cell = &band[column.index];
                for (long t = begin; t < column_end; ++t)
                    cell[static_cast<std::size_t>(t) * width_] += wu(t) * column.coefficient;
            }
        }
    }

    // Factorises the matrix in place into L D L': column 0 becomes D, and column i of row t
    // becomes L at (t + i, t). Row t reads earlier rows in their final form, so the rows must go
    // in ascending order. For the matrix with rows 4, 2 and 2, 5, the first D is 4, L is 2 / 4 =
    // 0.5 and the second D is 5 - 0.5 * 0.5 * 4 = 4.
    void factorize()
    {
        double* b = s_.band.data();
        const std::size_t w = width_;
        for (std::size_t t = 0; t < length_; ++t) {
            double diagonal = b[t * w];
            for (std::size_t i = 1; i < w && t >= i; ++i)
                diagonal -= b[(t - i) * w + i] * b[(t - i) * w + i] * b[(t - i) * w];
            b[t * w] = diagonal;
            for (std::size_t i = 1; i < w; ++i) {
                double value = b[t * w + i];
                for (std::size_t j = 1; i + j < w && t >= j; ++j)
                    value -= b[(t - j) * w + j] * b[(t - j) * w + i + j] * b[(t - j) * w];
                b[t * w + i] = value / diagonal;
            }
        }
    }

    // Solves the factorised system forward into g, then backward into x, and leaves wum unchanged
    // because derivative reads it later. With the example of factorize and wum 8, 8, g becomes 8,
    // 4; then x[1] = 4 / 4 = 1 and x[0] = 8 / 4 - 0.5 * 1 = 1.5.
    void substitute()
    {
        const double* b = s_.band.data();
        double* g = s_.g.data();
        double* x = s_.x.data();
        const std::size_t w = width_;
        for (std::size_t t = 0; t < length_; ++t) {
            double value = s_.wum[t];
            for (std::size_t i = 1; i < w && t >= i; ++i)
                value -= b[(t - i) * w + i] * g[t - i];
            g[t] = value;
        }
        for (std::size_t rev = 0; rev < length_; ++rev) {
            const std::size_t t = length_ - 1 - rev;
            double value = g[t] / b[t * w];
            for (std::size_t i = 1; i < w && t + i < length_; ++i)
                value -= b[t * w + i] * x[t + i];
            x[t] = value;
        }
    }

    // Global variance: the rescaling to the target variance, then gradient steps on the
    // combined objective. `on` marks the rows that count towards the variance; only they
    // are rescaled and moved.
    void apply_global_variance(const std::vector<std::uint8_t>& on, std::size_t on_count, double target_mean,
                               double target_precision)
    {
        // on_count must be above 0, since statistics divides by it. target_mean is the variance
        // aimed at, not a mean of the parameters.
        gv_length_ = on_count;
        gv_mean_ = target_mean;
        gv_precision_ = target_precision;
        double mean = 0.0;
        double variance = 0.0;
        statistics(on, mean, variance);
        // Distances from the mean scale by the root of the variance ratio: for target 4 and
        // variance 1, a value 0.5 above the mean moves to 1 above it.
        const double ratio = std::sqrt(gv_mean_ / variance);
        for (std::size_t t = 0; t < length_; ++t)
            if (on[t])
                s_.x[t] = ratio * (s_.x[t] - mean) + mean;
        double step = initial_step;
        double previous = 0.0;
        for (int iteration = 1; iteration <= gv_iterations; ++iteration) {
            const double objective = derivative(on);
            // The first round has nothing to compare with. After it, a risen objective halves the
            // step and a fallen one stretches it, so 0.1 becomes 0.05 or 0.12; an equal one keeps
            // it. Steps already taken are not undone.
            if (iteration > 1) {
                if (objective > previous)
                    step *= step_decrease;
                if (objective < previous)
                    step *= step_increase;
            }
            for (std::size_t t = 0; t < length_; ++t)
                if (on[t])
                    s_.x[t] += step * s_.g[t];
            previous = objective;
        }
    }

private:
    void statistics(const std::vector<std::uint8_t>& on, double& mean, double& variance) const
    {
        mean = 0.0;
        for (std::size_t t = 0; t < length_; ++t)
            if (on[t])
                mean += s_.x[t];
        mean /= static_cast<double>(gv_length_);
        variance = 0.0;
        for (std::size_t t = 0; t < length_; ++t)
            if (on[t])
                variance += (s_.x[t] - mean) * (s_.x[t] - mean);
        variance /= static_cast<double>(gv_length_);
    }

    // Returns the negated sum of the two objectives for the present x and leaves a direction for
    // each row in g. It reads gv_band because factorize has overwritten band by now.
    double derivative(const std::vector<std::uint8_t>& on)
    {
        const double* b = s_.gv_band.data();
        const std::size_t w = width_;
        const double length = static_cast<double>(length_);
        const double weight = 1.0 / static_cast<double>(window_count_ * length_);
        double mean = 0.0;
        double variance = 0.0;
        statistics(on, mean, variance);
        const double gv_objective =
            -0.5 * gv_objective_weight * variance * gv_precision_ * (variance - 2.0 * gv_mean_);
        const double dv = -2.0 * gv_precision_ * (variance - gv_mean_) / length;

        double* g = s_.g.data();
        const double* x = s_.x.data();
        // g first holds the matrix times x. Entries left of the diagonal are not stored in row t,
        // so they come from earlier rows: the entry (t, t - i) is column i of row t - i.
        for (std::size_t t = 0; t < length_; ++t) {
            double value = b[t * w] * x[t];
            for (std::size_t i = 1; i < w; ++i) {
                if (t + i < length_)
                    value += b[t * w + i] * x[t + i];
                if (t + 1 > i)
                    value += b[(t - i) * w + i] * x[t - i];
            }
            g[t] = value;
        }
        // The terms of the second derivative that are the same at every row.
        const double hmm_weight = -hmm_objective_weight * weight;
        const double gv_scale = gv_objective_weight * 2.0 / static_cast<double>(length_ * length_);
        const double gv_offset = static_cast<double>(length_ - 1) * gv_precision_ * (variance - gv_mean_);
        const double gv_curvature = 2.0 * gv_precision_;
        double hmm_objective = 0.0;
        for (std::size_t t = 0; t < length_; ++t) {
            // This needs the matrix product still in g[t], so it comes before g[t] is replaced
            // below.
            hmm_objective += hmm_objective_weight * weight * x[t] * (s_.wum[t] - 0.5 * g[t]);
            const double h =
                hmm_weight * b[t * w] - gv_scale * (gv_offset + gv_curvature * (x[t] - mean) * (x[t] - mean));
            // Unmarked rows get a direction without the global-variance term, but
            // apply_global_variance does not move them.
            if (on[t])
                g[t] = 1.0 / h
                       * (hmm_objective_weight * weight * (-g[t] + s_.wum[t])
                          + gv_objective_weight * dv * (x[t] - mean));
            else
                g[t] = 1.0 / h * (hmm_objective_weight * weight * (-g[t] + s_.wum[t]));
        }
        return -(hmm_objective + gv_objective);
    }

    // One nonzero window coefficient as seen from row t: the statistics of row t + shift enter
    // with `coefficient` and spread over columns_ from first_column up to, but not including,
    // last_column.
    struct Tap {
        int shift;
        std::size_t window;
        double coefficient;
        std::size_t first_column;
        std::size_t last_column;
    };
    struct Column {
        std::size_t index;
        double coefficient;
    };

    Scratch& s_;
    std::vector<Tap> taps_;
    std::vector<Column> columns_;
    std::size_t length_;
    std::size_t width_;
    std::size_t window_count_;
    std::size_t gv_length_ = 0;
    double gv_mean_ = 0.0;
    double gv_precision_ = 0.0;
};

// Grows but never shrinks, so size() may exceed what the current stream uses; code on these arrays
// must go by length and width.
template <class Vector>
void resize_at_least(Vector& vector, std::size_t size)
{
    if (vector.size() < size)
        vector.resize(size);
}

} // namespace

GeneratedParameters generate_parameter_streams(const HTS_SStreamSet& states, const HTS_Condition& condition)
{
    GeneratedParameters result;
    const std::size_t total_frame = states.total_frame;
    // Both lists get their final size before the loop, because references to their elements and
    // the pointer to views_ must stay valid.
    result.streams_.resize(states.nstream);
    result.views_.resize(states.nstream);
    Scratch scratch;

    for (std::size_t index = 0; index < states.nstream; ++index) {
        const HTS_SStream& stream = states.sstream[index];
        GeneratedParameters::Stream& out = result.streams_[index];
        const bool multi_space = stream.msd != nullptr;
        const double threshold = multi_space ? condition.msd_threshold[index] : 0.0;
        auto present = [&](std::size_t state) { return !multi_space || stream.msd[state] > threshold; };
        const bool global_variance = stream.gv_mean != nullptr;
        if (global_variance && stream.gv_switch == nullptr)
            throw std::runtime_error("A stream with global variance has no global-variance switch");
        const std::size_t vector_length = stream.vector_length;
        const std::size_t window_count = stream.win_size;
        const std::size_t width = stream.win_max_width * 2 + 1;
        // With one window of width 0 and no global variance, rows do not influence each other. The
        // frames of a state would get equal values, so one row per state is enough.
        const bool per_state = window_count == 1 && stream.win_max_width == 0 && !global_variance;

        // Filled for the whole utterance before the rows are built, since the window check also
        // looks at later frames.
        if (multi_space) {
            out.voiced.reserve(total_frame);
            for (std::size_t state = 0; state < states.total_state; ++state)
                out.voiced.insert(out.voiced.end(), states.duration[state], present(state) ? TRUE : FALSE);
        }

        std::vector<Window> windows;
        windows.reserve(window_count);
        for (std::size_t k = 0; k < window_count; ++k)
            windows.emplace_back(stream, k);

        // Rows: the present frames (or states), each run of them with its state. A window
        // other than the static one is dropped at a row whose window reaches past the
        // utterance or into an unvoiced frame.
        std::vector<Run> runs;
        std::vector<std::uint8_t> kept;
        std::size_t length = 0;
        for (std::size_t state = 0, frame = 0; state < states.total_state; frame += states.duration[state], ++state) {
            const std::size_t duration = states.duration[state];
            // A skipped state still advances frame, through the loop header, but not length: frame
            // counts utterance frames, length counts rows.
            if (!present(state) || duration == 0)
                continue;
            const std::size_t rows = per_state ? 1 : duration;
            runs.push_back({state, length, rows});
            length += rows;
            if (per_state)
                continue;
            for (std::size_t f = frame; f < frame + duration; ++f)
                for (const Window& window : windows) {
                    bool inside = true;
                    for (int shift = window.left(); shift <= window.right() && inside; ++shift) {
                        const long neighbour = static_cast<long>(f) + shift;
                        inside = neighbour >= 0 && neighbour < static_cast<long>(total_frame)
                                 && (!multi_space || out.voiced[static_cast<std::size_t>(neighbour)] == TRUE);
                    }
                    // One entry per row and window, in row order, so that row * window_count + k
                    // finds it later. At frame 0 a window reaching back to -1 gets 0.
                    kept.push_back(inside ? 1 : 0);
                }
        }

        // The row pointers made below point into values, so it gets its full size here and must
        // not grow afterwards.
        out.values.assign(length * vector_length, 0.0);
        if (length > 0) {
            resize_at_least(scratch.mean, length * window_count);
            resize_at_least(scratch.precision, length * window_count);
            resize_at_least(scratch.wum, length);
            resize_at_least(scratch.band, length * width);
            resize_at_least(scratch.g, length);
            resize_at_least(scratch.x, length);
        }
        std::vector<std::uint8_t> gv_on;
        std::size_t gv_on_count = 0;
        if (global_variance && length > 0) {
            resize_at_least(scratch.gv_band, length * width);
            gv_on.reserve(length);
            for (const Run& run : runs)
                gv_on.insert(gv_on.end(), run.rows, stream.gv_switch[run.state] ? 1 : 0);
            for (const std::uint8_t on : gv_on)
                gv_on_count += on;
        }

        Dimension dimension(scratch, windows, length, width);
        for (std::size_t m = 0; m < vector_length && length > 0; ++m) {
            for (const Run& run : runs)
                for (std::size_t k = 0; k < window_count; ++k) {
                    // A state's vector holds one window's values for all dimensions, then the next
                    // window's: with vector_length 25, window 2 and dimension 3 are at 53.
                    const std::size_t at = k * vector_length + m;
                    const double mean = stream.mean[run.state][at];
                    const double precision = inverse_variance(stream.vari[run.state][at]);
                    for (std::size_t row = run.first_row; row < run.first_row + run.rows; ++row) {
                        scratch.mean[row * window_count + k] = mean;
                        // Precision 0 takes a dropped window out of the sums. The static window
                        // stays in at every row, and kept is empty when per_state holds, so it
                        // must not be read then.
                        scratch.precision[row * window_count + k] =
                            (k == 0 || per_state || kept[row * window_count + k]) ? precision : 0.0;
                    }
                }
            dimension.build_band(scratch.band);
            // The copy has to come before factorize, which replaces the band with its factors.
            if (gv_on_count > 0)
                std::copy(scratch.band.begin(), scratch.band.begin() + static_cast<long>(length * width),
                          scratch.gv_band.begin());
            dimension.factorize();
            dimension.substitute();
            if (gv_on_count > 0)
                dimension.apply_global_variance(gv_on, gv_on_count, stream.gv_mean[m] * condition.gv_weight[index],
                                                stream.gv_vari[m]);
            for (std::size_t row = 0; row < length; ++row)
                out.values[row * vector_length + m] = scratch.x[row];
        }

        // One row pointer per present frame, into the stream's values.
        for (const Run& run : runs) {
            // A per_state row is shared by its state's frames: a duration of 3 gives three equal
            // pointers, so writing through one changes all three frames.
            const std::size_t frames = per_state ? states.duration[run.state] : run.rows;
            for (std::size_t f = 0; f < frames; ++f)
                out.rows.push_back(&out.values[(run.first_row + (per_state ? 0 : f)) * vector_length]);
        }

        HTS_PStream& view = result.views_[index];
        view = HTS_PStream{};
        view.vector_length = vector_length;
        // length counts present frames only, while msd_flag has an entry for each frame of the
        // utterance.
        view.length = out.rows.size();
        view.width = width;
        view.win_size = window_count;
        view.par = out.rows.empty() ? nullptr : out.rows.data();
        view.msd_flag = multi_space ? out.voiced.data() : nullptr;
    }
    // The set holds plain pointers into the result's vectors, so those must not be resized while
    // it is in use.
    result.set_.pstream = result.views_.data();
    result.set_.nstream = states.nstream;
    result.set_.total_frame = total_frame;
    return result;
}

} // namespace tts
