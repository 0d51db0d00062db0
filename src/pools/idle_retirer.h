#pragma once
// Asks the Festival processes that stay idle past the pool's idle limit to quit, on a
// thread of its own that sleeps until the next one is due or the pool changes.

#include "pools/festival_pool_core.h"

#include <thread>

namespace tts {

class IdleRetirer {
public:
    explicit IdleRetirer(FestivalPoolCore& core);
    IdleRetirer(const IdleRetirer&) = delete;
    IdleRetirer& operator=(const IdleRetirer&) = delete;

private:
    void retire_idle_processes(std::stop_token stop);

    FestivalPoolCore& core_;
    // Declared last: stopped and joined (by its destructor) before the members go.
    std::jthread thread_;
};

} // namespace tts
