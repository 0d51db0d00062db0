#pragma once
// The engine record of one utterance. It shares the loaded model set and the synthesis
// settings of a voice's HtsEngine (the library only reads them while it generates) and
// owns the per-utterance data: labels, state, parameter and generated stream sets. So
// any number of utterances of one voice can be generated at once on different threads.

#include "synthesis/hts_engine.h"
#include "synthesis/parameter_generation.h"
#include "synthesis/shared_state_arrays.h"

#include <utility>

namespace tts {

class UtteranceEngine {
public:
    // `voice` must outlive this record and stay unchanged while it exists.
    explicit UtteranceEngine(const HtsEngine& voice);
    // Releases the per-utterance data; the shared model set stays with the voice.
    ~UtteranceEngine();
    UtteranceEngine(const UtteranceEngine&) = delete;
    UtteranceEngine& operator=(const UtteranceEngine&) = delete;

    // Releases the per-utterance data now (the record stays usable).
    void release_utterance() noexcept;

    // Releases the labels and the state sequence, which only parameter generation needs;
    // the generated parameters stay.
    void release_states() noexcept;

    // Holds the equal per-state means and variances of the state sequence once (see
    // SharedStateArrays); the sequence must be final. Returns how many arrays were freed.
    std::size_t share_equal_states();

    HTS_Engine& get() { return engine_; }

    // Parameters generated from the state sequence, replacing earlier ones.
    void set_parameters(GeneratedParameters parameters) noexcept { parameters_ = std::move(parameters); }

    // The parameter streams the vocoder reads: the library's own when it generated them
    // (tests and benchmarks compare the two), else those of set_parameters.
    const HTS_PStreamSet& parameter_streams() const
    {
        return engine_.pss.nstream != 0 ? engine_.pss : parameters_.streams();
    }

private:
    HTS_Engine engine_;
    SharedStateArrays shared_states_;
    GeneratedParameters parameters_;
};

} // namespace tts
