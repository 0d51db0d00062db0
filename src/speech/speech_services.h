#pragma once
// What every front end shares to serve speech: the loaded voices and the Festival
// processes, and the transcription that uses them.

#include "pools/festival_pool.h"
#include "pools/voice_cache.h"
#include "speech/transcriber.h"

#include <string>

namespace tts {

struct SpeechServices {
    SpeechServices(const FestivalPoolSettings& festival_settings, const std::string& festival_dir)
        : festival(festival_settings), transcriber(festival, festival_dir)
    {
    }

    VoiceCache voices;
    FestivalPool festival;
    Transcriber transcriber;
};

} // namespace tts
