#pragma once
// A Wyoming connection's steps (describe, speak a text), run on the scheduler one at a
// time in the order the events came, so that the answers keep that order. All calls on
// the connection's I/O thread.

#include "scheduling/request_scheduler.h"

#include <boost/asio/any_io_executor.hpp>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <utility>

namespace tts {

class StepQueue {
public:
    // Runs on a worker.
    using Step = std::function<void()>;

    // `finished` runs on the I/O thread after each step that was not cancelled; a step
    // that runs out of memory has `out_of_memory` run in its place.
    StepQueue(RequestScheduler& scheduler, boost::asio::any_io_executor executor, std::function<void()> finished,
              std::function<void()> out_of_memory);

    // Queues `step`; `owner` (the connection) is kept alive while it runs.
    void push(std::size_t cost, Step step, std::shared_ptr<void> owner);

    bool running() const { return running_; }
    // Steps waiting behind the running one.
    std::size_t waiting() const { return steps_.size(); }
    // The running step, to resume and cancel.
    const RequestScheduler::Handle& current() const { return current_; }

    // Drops the waiting steps and cancels the running one; nothing runs afterwards.
    void cancel();

private:
    void run_next(std::shared_ptr<void> owner);

    RequestScheduler& scheduler_;
    const boost::asio::any_io_executor executor_;
    const std::function<void()> finished_;
    const std::function<void()> out_of_memory_;
    std::deque<std::pair<std::size_t, Step>> steps_;
    RequestScheduler::Handle current_;
    bool running_ = false;
    bool cancelled_ = false;
};

} // namespace tts
