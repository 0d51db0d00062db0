#pragma once
// How far a request's streamed answer may get ahead of its client. The request's thread
// counts the bytes it hands to the connection; the I/O thread takes off what it has
// written. A request that is further ahead than the limit parks, holding no worker, and
// the connection resumes it once its writes bring it back within the limit.

#include "scheduling/request_scheduler.h"

#include <atomic>
#include <cstddef>

namespace tts {

// How far a streamed answer may get ahead of its client: three seconds of 16 kHz 16-bit
// audio not yet written to the client's socket.
inline constexpr std::size_t stream_ahead_bytes = 3 * 16000 * 2;

class SendAhead {
public:
    explicit SendAhead(std::size_t limit) : limit_(limit) {}

    // Request thread: `bytes` more are on their way to the client.
    void handed(std::size_t bytes) { unsent_ += bytes; }
    // Request thread: parks while the client is behind by more than the limit. Throws
    // RequestCancelled when the request was cancelled meanwhile.
    void wait_for_client() const;
    bool behind() const { return unsent_.load() > limit_; }

    // I/O thread: the request whose answer this is, resumed when writes catch up.
    void follow(RequestScheduler::Handle request) { request_ = std::move(request); }
    // I/O thread: `bytes` of what was handed over were written.
    void written(std::size_t bytes);

private:
    const std::size_t limit_;
    std::atomic<std::size_t> unsent_{0};
    RequestScheduler::Handle request_;
};

} // namespace tts
