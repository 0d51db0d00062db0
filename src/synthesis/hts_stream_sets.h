#pragma once
// Initialisers and releases of the engine record's parts that libHTSEngine exports but its public
// header does not declare; an utterance record made beside a voice's record needs them.

#include <HTS_engine.h>

extern "C" {
void HTS_Audio_initialize(HTS_Audio* audio);
void HTS_Label_initialize(HTS_Label* label);
void HTS_SStreamSet_initialize(HTS_SStreamSet* sss);
void HTS_PStreamSet_initialize(HTS_PStreamSet* pss);
void HTS_GStreamSet_initialize(HTS_GStreamSet* gss);
void HTS_Label_clear(HTS_Label* label);
void HTS_SStreamSet_clear(HTS_SStreamSet* sss);
void HTS_PStreamSet_clear(HTS_PStreamSet* pss);
}
