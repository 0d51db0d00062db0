#pragma once
// Renders one label sequence with the voice loaded into an hts_engine record: state
// sequence, emotion contour, parameters (log F0 without global variance), samples.

#include "synthesis/hts_engine.h"
#include "voice/emotion_table.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tts {

class GvSwitch;

// `labels`: one full-context label per line, each ended by a line feed. An empty sequence
// gives no samples and leaves the engine untouched. `gv_switch`, when given, decides for
// each label whether its states use global variance. The profile for `emotion_request`
// comes from `emotions`, whose cursor advances. The engine keeps the utterance's data
// until the next call or its release. Throws with the library's message.
std::vector<std::int16_t> render_label_sequence(HtsEngine& engine, const std::string& labels,
                                                EmotionTable& emotions, std::string_view emotion_request,
                                                const GvSwitch* gv_switch);

} // namespace tts
