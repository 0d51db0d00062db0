#pragma once
// What a step on a worker uses of its Wyoming connection.

#include "logging/request_log.h"

#include <chrono>
#include <string>

namespace tts {

class WyomingChannel {
public:
    virtual ~WyomingChannel() = default;

    // Any thread: queues an event's bytes to be written.
    virtual void send(std::string bytes) = 0;
    // A request's thread: holds the request (without a worker) while the client is behind
    // by more than a stream may get ahead.
    virtual void wait_for_client() = 0;
    // The client has left.
    virtual bool gone() const = 0;
    // The request's line in the log and its place in the statistics.
    virtual void record(RequestRecord entry, std::chrono::steady_clock::time_point start) const = 0;
};

} // namespace tts
