/*
 * Compares samples sent with samples that real time could have played since start_; whatever the
 * sender is ahead by, beyond the lead, becomes the wait.
 */
#include "speechd_module/playback_pace.h"

namespace tts::speechd {

PlaybackPace::PlaybackPace(int sample_rate, std::chrono::milliseconds lead)
    : sample_rate_(sample_rate), lead_samples_(sample_rate * std::chrono::duration<double>(lead).count())
{
}

PlaybackPace::Clock::duration PlaybackPace::wait_before(std::size_t count, Clock::time_point now)
{
    if (!started_) {
        started_ = true;
        start_ = now;
    }
    const auto seconds_per_sample = std::chrono::duration<double>(1.0 / sample_rate_);
    double played = std::chrono::duration<double>(now - start_).count() * sample_rate_;
    if (played > sent_) { // the queue ran dry: playback restarts with these samples
        // At 16000 samples a second, 1600 sent and 0.5 s gone gives played 8000; start_ moves to
        // 0.1 s before now, so ahead is 0.
        start_ = now - std::chrono::duration_cast<Clock::duration>(seconds_per_sample * sent_);
        played = sent_;
    }
    const double ahead = sent_ - played;
    sent_ += static_cast<double>(count);
    if (ahead <= lead_samples_)
        return Clock::duration::zero();
    return std::chrono::duration_cast<Clock::duration>(seconds_per_sample * (ahead - lead_samples_));
}

} // namespace tts::speechd
