#include "rendering/request_contour.h"

#include "synthesis/emotion_request.h"

namespace tts {

EmotionProfile request_profile(const SpeechRequest& request, const Voice& voice, std::size_t state_count)
{
    if (request.prosody) {
        EmotionProfile profile;
        profile.f0_start = request.prosody->f0_start;
        profile.f0_finish = request.prosody->f0_finish;
        profile.speed_start = request.prosody->speed_start;
        profile.speed_finish = request.prosody->speed_finish;
        return profile;
    }
    EmotionCursors fresh;
    return select_emotion_profile(voice.emotions(), fresh, request.emotion, state_count);
}

} // namespace tts
