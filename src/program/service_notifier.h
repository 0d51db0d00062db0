#pragma once
// Tells the service manager how the service is doing, through the notification socket
// that systemd names in NOTIFY_SOCKET for a unit of Type=notify: one datagram "READY=1"
// once the server is ready, one "STOPPING=1" when it begins to stop. Without the variable
// (not started by systemd, or by a unit of another type) it does nothing. The variable is
// taken out of the environment at construction, so that the processes the server starts
// (Festival) do not see it.

#include "platform/unique_fd.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <string_view>

namespace tts {

class ServiceNotifier {
public:
    ServiceNotifier();

    void ready() const { send("READY=1"); }
    void stopping() const { send("STOPPING=1"); }

private:
    // A failed send is ignored: the service manager then judges by its time limits.
    void send(std::string_view message) const;

    UniqueFd socket_;
    sockaddr_un address_{};
    socklen_t address_length_ = 0;
};

} // namespace tts
