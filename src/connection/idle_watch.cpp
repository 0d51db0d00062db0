/*
 * Keeps one timer wait going and restarts it on activity. Setting a new expiry cancels the pending
 * wait, whose handler then receives an error and returns without closing.
 */
#include "connection/idle_watch.h"

namespace tts {

IdleWatch::IdleWatch(const boost::asio::any_io_executor& executor, std::chrono::seconds limit)
    : timer_(executor), limit_(limit)
{
}

void IdleWatch::start(std::weak_ptr<void> owner, Events events)
{
    owner_ = std::move(owner);
    events_ = std::move(events);
    wait();
}

void IdleWatch::active()
{
    if (!stopped_ && owner_.lock())
        wait();
}

void IdleWatch::stop()
{
    stopped_ = true;
    timer_.cancel();
}

void IdleWatch::wait()
{
    if (limit_ == std::chrono::seconds::zero())
        return;
    timer_.expires_after(limit_);
    timer_.async_wait([this, weak = owner_](const boost::system::error_code& error) {
        // Locked before any member is used, because the handler may run after the owner is gone.
        const std::shared_ptr<void> owner = weak.lock();
        if (error || !owner || stopped_)
            return;
        if (events_.may_close())
            events_.close();
        else
            wait();
    });
}

} // namespace tts
