/*
 * Copies the voice's engine record, then gives the copy empty per-utterance sets. Both release
 * paths empty the shared slots before the library frees the states, or one array would be freed
 * twice.
 */
#include "synthesis/utterance_engine.h"

#include "synthesis/hts_stream_sets.h"

namespace tts {

UtteranceEngine::UtteranceEngine(const HtsEngine& voice) : engine_(voice.get())
{
    // The copied pointers still refer to the voice's data, which release_utterance would otherwise
    // free.
    HTS_Audio_initialize(&engine_.audio);
    HTS_Label_initialize(&engine_.label);
    HTS_SStreamSet_initialize(&engine_.sss);
    HTS_PStreamSet_initialize(&engine_.pss);
    HTS_GStreamSet_initialize(&engine_.gss);
}

UtteranceEngine::~UtteranceEngine() { release_utterance(); }

void UtteranceEngine::release_utterance() noexcept
{
    shared_states_.empty_shared_slots(engine_.sss);
    HTS_Engine_refresh(&engine_);
    parameters_ = GeneratedParameters();
}

void UtteranceEngine::release_states() noexcept
{
    shared_states_.empty_shared_slots(engine_.sss);
    HTS_SStreamSet_clear(&engine_.sss);
    HTS_Label_clear(&engine_.label);
}

std::size_t UtteranceEngine::share_equal_states()
{
    shared_states_.share(engine_.sss);
    return shared_states_.freed();
}

} // namespace tts
