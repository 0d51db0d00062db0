#pragma once
// The emotion request a client may put before "@" in a text line: which stored emotion
// profile an utterance uses, and the per-utterance copy with one random bit per state.

#include "synthesis/emotion_profile.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tts {

// Items separated by ";"; an item "key:value" sets the key (both trimmed and ASCII
// lower-cased), an item without ":" sets itself, as written, to the empty value, an item
// with more than one ":" is ignored. "emo-start" and "emo-finish" name the classes; a key
// that never appears gives `other`.
EmotionKey parse_emotion_request(std::string_view request);

// The emotion request naming `start` and `finish` ("emo-start:<start>;emo-finish:<finish>").
std::string emotion_request_text(std::string_view start, std::string_view finish);

// The emotion request of one class at both ends ("emo-start:happiness;emo-finish:happiness"
// for positive): the profile of that pair, else of (class, neutral), else (neutral, neutral).
std::string steady_emotion_request(EmotionClass emotion);

// The per-utterance copy of `stored` for `state_count` states: the stored bits from
// `cursor` on, then 1 at even and 0 at odd positions up to `state_count` bits. The
// cursor advances by `state_count` whether or not bits were left. With `first_state`, the
// bits of states [first_state, first_state + state_count) of the copy an utterance of
// first_state + state_count states would get (for a part of it rendered on its own), and
// the cursor advances past that utterance.
EmotionProfile take_emotion_profile(const EmotionProfile& stored, std::uint32_t& cursor,
                                    std::size_t state_count, std::size_t first_state = 0);

// The profile of the requested key, else of (start, neutral), else of (neutral, neutral),
// taken (see take_emotion_profile) for `state_count` states from `first_state` with that
// key's cursor in `cursors`; the default profile when the table holds none of them.
EmotionProfile select_emotion_profile(const EmotionTable& table, EmotionCursors& cursors,
                                      std::string_view request, std::size_t state_count,
                                      std::size_t first_state = 0);

} // namespace tts
