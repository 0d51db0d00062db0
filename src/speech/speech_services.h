#pragma once
// What every front end shares to serve speech: the loaded voices and the Festival
// processes, the transcription that uses them, what keeps them ready for the
// configuration, and whether the server is ready.

#include "pools/festival_pool.h"
#include "pools/voice_cache.h"
#include "speech/service_readiness.h"
#include "speech/transcriber.h"
#include "speech/warm_keeper.h"

#include <string>

namespace tts {

struct SpeechServices {
    SpeechServices(const FestivalPoolSettings& festival_settings, const std::string& festival_dir)
        : festival(festival_settings), transcriber(festival, festival_dir), warm(voices, festival, festival_dir)
    {
    }

    ServiceReadiness readiness;
    VoiceCache voices;
    FestivalPool festival;
    Transcriber transcriber;
    // Declared last: its background loading stops before the cache and the pool go.
    WarmKeeper warm;
};

} // namespace tts
