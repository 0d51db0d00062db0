#pragma once
// The engine record of one utterance. It shares the loaded model set and the synthesis
// settings of a voice's HtsEngine (the library only reads them while it generates) and
// owns the per-utterance data: labels, state, parameter and generated stream sets. So
// any number of utterances of one voice can be generated at once on different threads.

#include "synthesis/hts_engine.h"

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

    HTS_Engine& get() { return engine_; }

private:
    HTS_Engine engine_;
};

} // namespace tts
