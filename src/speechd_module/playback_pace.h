#pragma once
// How far the module's audio runs ahead of playback. speech-dispatcher plays what it has
// queued before it honours a STOP, so the module keeps that queue short: it sends audio at
// the rate it plays, at most `lead` ahead. The clock starts with the first samples sent;
// when the server was slower than playback the queue ran dry, and no credit is kept.

#include <chrono>
#include <cstddef>

namespace tts::speechd {

class PlaybackPace {
public:
    using Clock = std::chrono::steady_clock;

    PlaybackPace(int sample_rate, std::chrono::milliseconds lead);

    // How long to wait at `now` before sending `count` more samples; counts them as sent.
    Clock::duration wait_before(std::size_t count, Clock::time_point now);

private:
    double sample_rate_;
    double lead_samples_;
    bool started_ = false;
    Clock::time_point start_;
    double sent_ = 0.0;
};

} // namespace tts::speechd
