/*
 * Works out how pitch and duration move over the states of a rendering, whole or in part. A text's
 * spans become fractions of its characters, and the whole request's contour is then read at those
 * fractions to give a part its own start and end values. Nothing is kept between calls.
 */
#include "rendering/request_contour.h"

#include "platform/utf8_characters.h"
#include "synthesis/emotion_request.h"

namespace tts {
namespace {

// Straight-line value at a fraction: from 2 to 6, place 0.25 gives 3.
double at_place(double start, double finish, double place) { return start + (finish - start) * place; }

} // namespace

EmotionProfile request_profile(const SpeechRequest& request, const Voice& voice, std::size_t state_count,
                               std::size_t first_state)
{
    if (request.prosody) {
        EmotionProfile profile;
        profile.f0_start = request.prosody->f0_start;
        profile.f0_finish = request.prosody->f0_finish;
        profile.speed_start = request.prosody->speed_start;
        profile.speed_finish = request.prosody->speed_finish;
        return profile;
    }
    // New cursors on each call, so an earlier call can't shift the random bits of this one.
    EmotionCursors fresh;
    EmotionProfile profile = select_emotion_profile(voice.emotions(), fresh, request.emotion, state_count, first_state);
    const double intensity = request.emotion_intensity;
    profile.f0_start *= intensity;
    profile.f0_finish *= intensity;
    // Scaled about 1, the neutral factor: 1.5 at intensity 0.5 becomes 1.25, and intensity 0
    // leaves durations alone.
    profile.speed_start = 1.0 + (profile.speed_start - 1.0) * intensity;
    profile.speed_finish = 1.0 + (profile.speed_finish - 1.0) * intensity;
    return profile;
}

std::vector<TextPlace> text_places(std::string_view text, const std::vector<TextSpan>& spans)
{
    std::vector<TextPlace> places;
    if (spans.empty())
        return places;
    const std::size_t origin = spans.front().begin;
    const auto length = static_cast<double>(utf8_characters(text.substr(origin, spans.back().end - origin)));
    // Characters from the origin to `offset`, counted on from the last offset asked for.
    std::size_t counted_to = origin;
    std::size_t count = 0;
    // Offsets must not decrease: the subtraction is unsigned and the running count only goes
    // forward. ASCII spans [0, 5) and [6, 10) give 0 to 0.5 and 0.6 to 1.
    const auto place_of = [&](std::size_t offset) {
        count += utf8_characters(text.substr(counted_to, offset - counted_to));
        counted_to = offset;
        return static_cast<double>(count) / length;
    };
    for (const TextSpan& span : spans) {
        const double from = place_of(span.begin);
        places.push_back({from, place_of(span.end)});
    }
    return places;
}

EmotionProfile placed_profile(const SpeechRequest& request, const Voice& voice, TextPlace place,
                              std::size_t first_state, std::size_t state_count)
{
    const EmotionProfile whole = request_profile(request, voice, state_count, first_state);
    EmotionProfile part = whole;
    // Reads from whole, since part's own start is overwritten before its finish is worked out.
    part.f0_start = at_place(whole.f0_start, whole.f0_finish, place.from);
    part.f0_finish = at_place(whole.f0_start, whole.f0_finish, place.to);
    part.speed_start = at_place(whole.speed_start, whole.speed_finish, place.from);
    part.speed_finish = at_place(whole.speed_start, whole.speed_finish, place.to);
    return part;
}

} // namespace tts
