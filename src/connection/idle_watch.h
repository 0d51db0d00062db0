#pragma once
// Closes a connection left idle: once `limit` has passed since its last activity (a byte
// either way, a request or answer begun or ended), it is closed when it may be closed
// then (nothing in progress that is not waiting for the client); otherwise the watch
// starts over. All on the connection's I/O thread.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <memory>

namespace tts {

class IdleWatch {
public:
    struct Events {
        // Whether the connection may be closed for its silence now.
        std::function<bool()> may_close;
        std::function<void()> close;
    };

    // A zero `limit` never closes.
    IdleWatch(const boost::asio::any_io_executor& executor, std::chrono::seconds limit);

    // Starts watching; `owner` (the connection) is kept alive by nothing but itself.
    void start(std::weak_ptr<void> owner, Events events);
    // Something happened: the silence starts over.
    void active();
    void stop();

private:
    void wait();

    boost::asio::steady_timer timer_;
    const std::chrono::seconds limit_;
    std::weak_ptr<void> owner_;
    Events events_;
    bool stopped_ = false;
};

} // namespace tts
