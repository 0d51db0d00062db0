#pragma once
// Starts the Festival processes the pool queues for the background (its floor, spares
// and replacements), one after another on a thread of its own. A process started ahead
// of need analyses warm_up_text before it is counted idle: Festival loads parts of its
// models at its first analysis, which the first request it serves would otherwise wait
// for.

#include "pools/festival_pool_core.h"

#include <string_view>
#include <thread>

namespace tts {

// What a process started ahead of need analyses before it is lent.
inline constexpr std::string_view warm_up_text = "Hello world.";

class FestivalStarter {
public:
    explicit FestivalStarter(FestivalPoolCore& core);
    FestivalStarter(const FestivalStarter&) = delete;
    FestivalStarter& operator=(const FestivalStarter&) = delete;

private:
    void start_queued_processes(std::stop_token stop);

    FestivalPoolCore& core_;
    // Declared last: stopped and joined (by its destructor) before the members go.
    std::jthread thread_;
};

} // namespace tts
