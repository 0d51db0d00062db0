/*
 * Hands steps to the scheduler one at a time: push() and the end of a step both call run_next(),
 * which does nothing while running_ is set. cancelled_ is never reset, so a cancelled queue
 * ignores later pushes.
 */
#include "wyoming/step_queue.h"

#include "connection/worker_request.h"

#include <variant>

namespace tts {

StepQueue::StepQueue(RequestScheduler& scheduler, boost::asio::any_io_executor executor,
                     std::function<void()> finished, std::function<void()> out_of_memory)
    : scheduler_(scheduler), executor_(std::move(executor)), finished_(std::move(finished)),
      out_of_memory_(std::move(out_of_memory))
{
}

void StepQueue::push(std::size_t cost, Step step, std::shared_ptr<void> owner)
{
    if (cancelled_)
        return;
    steps_.emplace_back(cost, std::move(step));
    run_next(std::move(owner));
}

void StepQueue::cancel()
{
    cancelled_ = true;
    steps_.clear();
    current_.cancel();
}

void StepQueue::run_next(std::shared_ptr<void> owner)
{
    if (running_ || steps_.empty() || cancelled_)
        return;
    running_ = true;
    auto [cost, step] = std::move(steps_.front());
    steps_.pop_front();
    current_ = submit_to_worker<std::monostate>(
        scheduler_, cost, executor_,
        {.work = [step = std::move(step)] {
             step();
             return std::monostate{};
         },
         .out_of_memory = [this, owner] {
             out_of_memory_();
             return std::monostate{};
         },
         .done = [this, owner](std::monostate) {
             // The state is cleared first, or run_next() would return at once. The next step is
             // submitted before finished_() is called, so that callback already finds the new step
             // in current() and can attach to it.
             current_ = {};
             running_ = false;
             run_next(owner);
             finished_();
         }});
}

} // namespace tts
