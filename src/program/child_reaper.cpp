/*
 * Calls reap_festival_children from the io_context whenever SIGCHLD arrives.
 */
#include "program/child_reaper.h"

#include "transcription/child_process.h"

#include <csignal>

namespace tts {

ChildReaper::ChildReaper(boost::asio::io_context& io) : child_exits_(io, SIGCHLD) { wait(); }

void ChildReaper::wait()
{
    child_exits_.async_wait([this](const boost::system::error_code& error, int) {
        if (error)
            return;
        reap_festival_children();
        // One async_wait serves one signal, so the handler must arm the next.
        wait();
    });
}

} // namespace tts
