#pragma once
// Maximum-likelihood parameter generation from a state sequence: the same arithmetic, in
// the same order, as hts_engine 1.10's own generation, so the parameters are bit for bit
// the library's, in a fraction of its memory. Means and variances are read through each
// frame's state instead of being copied to every frame, one band matrix per static
// dimension is reused across dimensions and streams, the parameters of each stream lie in
// one contiguous array, and a stream whose parameters depend on the state alone (one
// window of width 0 and no global variance, such as the excitation's low-pass filter) is
// kept once per state.

#include <HTS_engine.h>

#include <cstddef>
#include <vector>

namespace tts {

class GeneratedParameters {
public:
    GeneratedParameters() = default;
    GeneratedParameters(const GeneratedParameters&) = delete;
    GeneratedParameters& operator=(const GeneratedParameters&) = delete;
    GeneratedParameters(GeneratedParameters&&) noexcept = default;
    GeneratedParameters& operator=(GeneratedParameters&&) noexcept = default;

    // The parameters in the library's layout for the vocoder: per stream its vector length,
    // the voiced flag of every frame (multi-space streams only) and a row per present frame.
    // Only those fields are set; the rows point into this object.
    const HTS_PStreamSet& streams() const { return set_; }

    bool empty() const { return set_.nstream == 0; }

private:
    friend GeneratedParameters generate_parameter_streams(const HTS_SStreamSet& states,
                                                          const HTS_Condition& condition);

    struct Stream {
        // Row-major parameters: one row per present frame, or per present state when the
        // stream's parameters depend on the state alone.
        std::vector<double> values;
        std::vector<double*> rows;
        std::vector<HTS_Boolean> voiced;
    };

    std::vector<Stream> streams_;
    std::vector<HTS_PStream> views_;
    HTS_PStreamSet set_{nullptr, 0, 0};
};

// The parameter streams of `states` with the condition's multi-space thresholds and global
// variance weights. A stream uses global variance when its state stream has global
// variance statistics, on the frames whose state has the switch on.
GeneratedParameters generate_parameter_streams(const HTS_SStreamSet& states, const HTS_Condition& condition);

} // namespace tts
