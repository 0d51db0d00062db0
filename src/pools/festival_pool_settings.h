#pragma once
// The bounds and time limits of the Festival pool.

#include "transcription/run_festival.h"

#include <chrono>
#include <cstddef>

namespace tts {

struct FestivalPoolSettings {
    // Processes alive at once, borrowed, idle or starting; at least 1. Analyses of texts
    // longer than short_text_bytes hold at most one fewer when this is 2 or more.
    std::size_t max_processes = 1;
    // A spare is started only while fewer processes than this are lent out: beyond the
    // processor's cores a start only takes time from the dialogues under way. 0: no limit.
    std::size_t spare_lent_limit = 0;
    // Processes started ahead of need for the floor's first script (the default voice's)
    // beside its floor process, where the bound leaves room after the whole floor, so that
    // the first requests to come at once each find one ready. They retire after the idle
    // limit like every process above the floor.
    std::size_t spares_ahead = 0;
    std::chrono::milliseconds idle_limit = std::chrono::minutes(5);
    std::chrono::milliseconds reply_limit = festival_reply_limit;
};

} // namespace tts
