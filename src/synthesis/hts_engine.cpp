/*
 * Ties the engine record's initialisation and release to the lifetime of its owner.
 */
#include "synthesis/hts_engine.h"

namespace tts {

HtsEngine::HtsEngine() { HTS_Engine_initialize(&engine_); }

HtsEngine::~HtsEngine() { reset(); }

void HtsEngine::reset() noexcept
{
    HTS_Engine_refresh(&engine_);
    HTS_Engine_clear(&engine_);
}

} // namespace tts
