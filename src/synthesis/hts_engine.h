#pragma once
// Owner of one hts_engine engine record. The record holds the loaded voices, the
// synthesis settings and the data of the last utterance; all of it is released here.

#include <HTS_engine.h>

namespace tts {

class HtsEngine {
public:
    HtsEngine();
    ~HtsEngine();
    HtsEngine(const HtsEngine&) = delete;
    HtsEngine& operator=(const HtsEngine&) = delete;

    // Releases everything the record holds and leaves it freshly initialised. The
    // library's own clear keeps the label list and the stream sets of the last utterance,
    // so they are released first.
    void reset() noexcept;

    HTS_Engine& get() { return engine_; }
    const HTS_Engine& get() const { return engine_; }

private:
    HTS_Engine engine_{};
};

} // namespace tts
