#pragma once
// Reaps the server's ended Festival children as soon as they end (SIGCHLD), so that none
// stays a zombie until the pool next looks.

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

namespace tts {

class ChildReaper {
public:
    explicit ChildReaper(boost::asio::io_context& io);

private:
    void wait();

    boost::asio::signal_set child_exits_;
};

} // namespace tts
