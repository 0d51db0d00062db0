/*
 * Renders generated HTS parameter streams to audio, one frame of frame_period samples at a time.
 * VocoderStream checks the streams and picks a renderer by stage: mel-cepstra through MlsaFilter,
 * or line spectral pairs through MglsaFilter. For each frame the spectrum becomes target
 * coefficients, the excitation fills a sample buffer, and the filter works on that buffer in place
 * while gliding towards the target. Filter, excitation and position carry over between render()
 * calls, so an utterance can be fetched in pieces; synthesize() fetches it whole.
 */
#include "synthesis/vocoder/vocoder.h"

#include "synthesis/vocoder/excitation.h"
#include "synthesis/vocoder/line_spectral_pairs.h"
#include "synthesis/vocoder/mel_cepstrum.h"
#include "synthesis/vocoder/mglsa_filter.h"
#include "synthesis/vocoder/mlsa_filter.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <variant>

namespace tts::vocoder {
namespace {

constexpr std::size_t spectrum_stream = 0;
constexpr std::size_t log_f0_stream = 1;
constexpr std::size_t lpf_stream = 2;

// Pitch limits of the excitation: 20 Hz to 20 kHz, and their logarithms as the library
// writes them.
constexpr double min_f0 = 20.0;
constexpr double max_f0 = 20000.0;
constexpr double min_log_f0 = 2.9957322735539909934352235761425;
constexpr double max_log_f0 = 9.9034875525361280454891979401956;

// One generated stream, frame by frame: multi-space streams hold rows only for the frames
// whose flag is set, the others read as HTS_NODATA.
class StreamFrames {
public:
    StreamFrames(const HTS_PStream& stream, std::size_t total_frame)
        : length_(stream.vector_length), missing_(stream.vector_length, HTS_NODATA)
    {
        rows_.reserve(total_frame);
        std::size_t row = 0;
        for (std::size_t frame = 0; frame < total_frame; ++frame) {
            // `row` advances on present frames only: flags 1, 0, 1 map to par[0], the missing row
            // and par[1]. A stream without flags has a row for every frame.
            const bool present = stream.msd_flag == nullptr || stream.msd_flag[frame] == TRUE;
            rows_.push_back(present ? stream.par[row++] : missing_.data());
        }
    }

    std::span<const double> operator[](std::size_t frame) const { return {rows_[frame], length_}; }
    std::size_t length() const { return length_; }

private:
    std::size_t length_;
    std::vector<double> missing_;
    // Points into the stream's own parameter rows or at missing_, so the stream must outlive this
    // object, and a copy would still point at the source's missing_.
    std::vector<const double*> rows_;
};

void require(bool condition, const std::string& message)
{
    if (!condition)
        throw std::runtime_error(message);
}

// The F0 the excitation takes for a frame's log F0: 0 unvoiced, else within its limits.
double excitation_f0(double log_f0)
{
    // Tested before the limits, because a marker lying below the lower limit would otherwise come
    // out as a voiced 20 Hz.
    if (log_f0 == HTS_NODATA)
        return 0.0;
    if (log_f0 <= min_log_f0)
        return min_f0;
    if (log_f0 >= max_log_f0)
        return max_f0;
    return std::exp(log_f0);
}

// Period in samples, with 0 standing for unvoiced: at 48000 Hz an F0 of 200 Hz gives 240.
double pitch_period(double log_f0, std::size_t sampling_rate)
{
    const double f0 = excitation_f0(log_f0);
    return f0 == 0.0 ? 0.0 : static_cast<double>(sampling_rate) / f0;
}

// The two kinds of spectrum stream, each with its filter: first() gives the filter the
// utterance starts from, next() the filter a frame moves towards (postfiltering the
// frame's copy of the spectrum), run() filters a frame of excitation.
class MelCepstralFrames {
public:
    MelCepstralFrames(std::size_t order, const VocoderSettings& settings)
        : settings_(settings), filter_(order, settings.alpha)
    {
    }

    void first(std::span<double> spectrum, std::span<double> coefficients)
    {
        mel_cepstrum_to_mlsa(spectrum, coefficients, settings_.alpha);
    }
    void next(std::span<double> spectrum, std::span<double> coefficients)
    {
        // More than 2 coefficients means an order above 1, which the postfilter requires since it
        // reads coefficient 2.
        if (settings_.beta > 0.0 && spectrum.size() > 2)
            scratch_.postfilter(spectrum, settings_.alpha, settings_.beta);
        mel_cepstrum_to_mlsa(spectrum, coefficients, settings_.alpha);
    }
    void run(std::span<double> samples, std::span<double> coefficients, std::span<const double> increment)
    {
        filter_.run(samples, coefficients, increment, settings_.volume);
    }

private:
    // Refers to the renderer's own copy of the settings, not to the caller's.
    const VocoderSettings& settings_;
    CepstrumScratch scratch_;
    MlsaFilter filter_;
};

class LspFrames {
public:
    LspFrames(std::size_t order, const VocoderSettings& settings)
        : settings_(settings),
          lsp_(settings.stage, settings.use_log_gain),
          filter_(order, settings.stage, settings.alpha)
    {
    }

    // The library converts the first frame in place, unsharpened and unchecked.
    void first(std::span<double> spectrum, std::span<double> coefficients)
    {
        std::copy(spectrum.begin(), spectrum.end(), coefficients.begin());
        // With shared storage the gain is read as 1, or as e when gains are logarithmic, instead
        // of the stream's value. Passing `spectrum` as the source would change where the first
        // frame's glide starts.
        lsp_.to_filter(coefficients, coefficients, settings_.alpha);
    }
    void next(std::span<double> spectrum, std::span<double> coefficients)
    {
        if (settings_.beta > 0.0 && spectrum.size() > 2)
            lsp_.postfilter(spectrum, settings_.alpha, settings_.beta);
        // Comes after the postfilter, which can draw frequencies together, and before the
        // conversion that uses them.
        LineSpectralPairs::stabilize(spectrum);
        lsp_.to_filter(spectrum, coefficients, settings_.alpha);
    }
    void run(std::span<double> samples, std::span<double> coefficients, std::span<const double> increment)
    {
        filter_.run(samples, coefficients, increment, settings_.volume);
    }

private:
    const VocoderSettings& settings_;
    LineSpectralPairs lsp_;
    MglsaFilter filter_;
};

// The state of one utterance's rendering with one kind of spectrum stream.
template <class Frames>
class FrameRenderer {
public:
    FrameRenderer(const HTS_PStreamSet& streams, const VocoderSettings& settings)
        : settings_(settings),
          total_frame_(streams.total_frame),
          spectra_(streams.pstream[spectrum_stream], total_frame_),
          log_f0_(streams.pstream[log_f0_stream], total_frame_),
          order_(spectra_.length() - 1),
          frames_(order_, settings_),
          samples_(settings.frame_period),
          spectrum_(order_ + 1),
          current_(order_ + 1),
          target_(order_ + 1),
          increment_(order_ + 1)
    {
        if (streams.nstream > lpf_stream)
            lpf_.emplace(streams.pstream[lpf_stream], total_frame_);
        // Without frames there is no row 0 to start from; excitation_ stays empty, and render()
        // never reaches it because its loop does not run.
        if (total_frame_ == 0)
            return;
        spectrum_.assign(spectra_[0].begin(), spectra_[0].end());
        frames_.first(spectrum_, current_);
        // The excitation starts from frame 0's period, and render() then passes frame 0 again as
        // its first target.
        excitation_.emplace(pitch_period(log_f0_[0][0], settings.sampling_rate), settings.frame_period,
                            lpf_ ? lpf_->length() : 0);
    }

    std::size_t render(std::size_t count, const FrameSink& sink)
    {
        // Limiting `count` first keeps the addition from overflowing on a huge request. With 10
        // frames in total and 8 done, asking for 5 renders 2.
        const std::size_t end = std::min(total_frame_, next_frame_ + std::min(count, total_frame_));
        const std::size_t period = settings_.frame_period;
        const std::size_t first = next_frame_;
        for (; next_frame_ < end; ++next_frame_) {
            const std::size_t frame = next_frame_;
            const std::span<double> out(samples_);
            // Works on a copy, since next() may sharpen or shift the values and the stream's rows
            // must stay as generated.
            spectrum_.assign(spectra_[frame].begin(), spectra_[frame].end());
            frames_.next(spectrum_, target_);
            // Spreads the change evenly over the frame: from 1.0 to 1.8 over 80 samples is 0.01
            // per sample.
            for (std::size_t i = 0; i <= order_; ++i)
                increment_[i] = (target_[i] - current_[i]) / static_cast<double>(period);
            excitation_->frame(pitch_period(log_f0_[frame][0], settings_.sampling_rate),
                               lpf_ ? (*lpf_)[frame] : std::span<const double>{}, out);
            frames_.run(out, current_, increment_);
            // run() has stepped current_ to about the target; assigning it exactly stops rounding
            // errors from building up over the frames.
            current_ = target_;
            // The span shows samples_, which the next frame overwrites, so a sink that keeps the
            // audio has to copy it.
            sink(out);
        }
        return end - first;
    }

    bool finished() const { return next_frame_ >= total_frame_; }

private:
    // Declared before frames_, which is built from this copy and keeps a reference to it. A
    // renderer therefore has to stay where it was constructed.
    const VocoderSettings settings_;
    const std::size_t total_frame_;
    const StreamFrames spectra_;
    const StreamFrames log_f0_;
    std::optional<StreamFrames> lpf_;
    const std::size_t order_;
    // Needs order_ and settings_ initialised first, so the member order matters.
    Frames frames_;
    std::vector<double> samples_;
    std::vector<double> spectrum_;
    std::vector<double> current_;
    std::vector<double> target_;
    std::vector<double> increment_;
    std::optional<Excitation> excitation_;
    std::size_t next_frame_ = 0;
};

void check_streams(const HTS_PStreamSet& streams, const VocoderSettings& settings)
{
    // Comes first because the checks below index the streams whose presence it establishes.
    require(streams.nstream == 2 || streams.nstream == 3,
            "The vocoder needs 2 or 3 parameter streams, not " + std::to_string(streams.nstream));
    require(streams.pstream[spectrum_stream].vector_length >= 2,
            "The spectrum stream needs at least 2 coefficients");
    require(streams.pstream[log_f0_stream].vector_length == 1, "The log F0 stream must have 1 coefficient");
    // The count is tested first so that the third stream is read only if there is one. An odd
    // number of taps leaves one in the middle.
    require(streams.nstream < 3 || streams.pstream[lpf_stream].vector_length % 2 == 1,
            "The low-pass filter stream must have an odd number of taps");
    // render() divides by the period to get the coefficient steps.
    require(settings.frame_period > 0, "The frame period must be at least 1 sample");
}

} // namespace

// The F0 of each frame in Hz, 0 where unvoiced, under the same limits the excitation uses. Without
// a log F0 stream the result is empty.
std::vector<float> frame_f0(const HTS_PStreamSet& streams)
{
    std::vector<float> f0;
    if (streams.nstream <= log_f0_stream)
        return f0;
    const HTS_PStream& log_f0 = streams.pstream[log_f0_stream];
    f0.reserve(streams.total_frame);
    std::size_t row = 0;
    for (std::size_t frame = 0; frame < streams.total_frame; ++frame) {
        const bool voiced = log_f0.msd_flag == nullptr || log_f0.msd_flag[frame] == TRUE;
        // The row is consumed only on voiced frames, matching how StreamFrames reads flagged
        // streams.
        f0.push_back(static_cast<float>(excitation_f0(voiced ? log_f0.par[row++][0] : HTS_NODATA)));
    }
    return f0;
}

VocoderSettings settings_of(const HTS_Condition& condition)
{
    VocoderSettings settings;
    settings.sampling_rate = condition.sampling_frequency;
    settings.frame_period = condition.fperiod;
    settings.stage = condition.stage;
    settings.use_log_gain = condition.use_log_gain == TRUE;
    settings.alpha = condition.alpha;
    settings.beta = condition.beta;
    settings.volume = condition.volume;
    return settings;
}

class VocoderStream::Renderer {
public:
    Renderer(const HTS_PStreamSet& streams, const VocoderSettings& settings)
    {
        // Has to pass before a renderer is built: its constructor subtracts 1 from the spectrum
        // length and reads the first log F0 value.
        check_streams(streams, settings);
        // Stage 0 means mel-cepstra. Any other stage means line spectral pairs, whose gamma of -1
        // / stage has no value at 0.
        if (settings.stage == 0)
            kind_.template emplace<FrameRenderer<MelCepstralFrames>>(streams, settings);
        else
            kind_.template emplace<FrameRenderer<LspFrames>>(streams, settings);
    }

    std::size_t render(std::size_t frames, const FrameSink& sink)
    {
        if (auto* mel = std::get_if<FrameRenderer<MelCepstralFrames>>(&kind_))
            return mel->render(frames, sink);
        return std::get<FrameRenderer<LspFrames>>(kind_).render(frames, sink);
    }
    bool finished() const
    {
        if (const auto* mel = std::get_if<FrameRenderer<MelCepstralFrames>>(&kind_))
            return mel->finished();
        return std::get<FrameRenderer<LspFrames>>(kind_).finished();
    }

private:
    // Empty only while being constructed.
    std::variant<std::monostate, FrameRenderer<MelCepstralFrames>, FrameRenderer<LspFrames>> kind_;
};

// Parameter rows are referenced, not copied, so `streams` has to stay alive and unchanged while
// rendering goes on; the settings are copied. Throws std::runtime_error if the streams do not fit.
VocoderStream::VocoderStream(const HTS_PStreamSet& streams, const VocoderSettings& settings)
    : renderer_(std::make_unique<Renderer>(streams, settings))
{
}

// Defined here, where Renderer is a complete type, as deleting it through the pointer requires.
VocoderStream::~VocoderStream() = default;

std::size_t VocoderStream::render(std::size_t frames, const FrameSink& sink) { return renderer_->render(frames, sink); }

bool VocoderStream::finished() const { return renderer_->finished(); }

void synthesize(const HTS_PStreamSet& streams, const VocoderSettings& settings, const FrameSink& sink)
{
    VocoderStream stream(streams, settings);
    // Asking for the full frame count renders everything in one call, with the sink called once
    // per frame.
    stream.render(streams.total_frame, sink);
}

std::vector<double> synthesize(const HTS_PStreamSet& streams, const VocoderSettings& settings)
{
    std::vector<double> samples;
    // Each frame delivers frame_period samples, so this holds the whole utterance and the inserts
    // below do not reallocate.
    samples.reserve(streams.total_frame * settings.frame_period);
    synthesize(streams, settings,
               [&samples](std::span<const double> frame) { samples.insert(samples.end(), frame.begin(), frame.end()); });
    return samples;
}

// Reads the parameter streams the engine already holds, so they must have been generated before
// this call.
std::vector<double> synthesize(const HTS_Engine& engine)
{
    return synthesize(engine.pss, settings_of(engine.condition));
}

} // namespace tts::vocoder
