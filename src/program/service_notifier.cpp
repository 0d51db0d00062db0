#include "program/service_notifier.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tts {
namespace {

constexpr std::string_view notify_socket_variable = "NOTIFY_SOCKET";
// An address that starts with '@' is in Linux's abstract namespace, where its first byte
// is a zero.
constexpr char abstract_prefix = '@';

} // namespace

ServiceNotifier::ServiceNotifier()
{
    const char* const value = std::getenv(notify_socket_variable.data());
    if (value == nullptr)
        return;
    const std::string path = value;
    ::unsetenv(notify_socket_variable.data());
    // A path (or abstract name) that fits sun_path; systemd's other kinds of address
    // (vsock) are not used for local services.
    if (path.empty() || (path.front() != '/' && path.front() != abstract_prefix) ||
        path.size() >= sizeof address_.sun_path)
        return;
    address_.sun_family = AF_UNIX;
    std::memcpy(address_.sun_path, path.data(), path.size());
    if (path.front() == abstract_prefix)
        address_.sun_path[0] = '\0';
    address_length_ = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
    // Non-blocking: it is sent from the I/O thread, and a service manager slow to read
    // loses a notice rather than holding the server.
    socket_ = UniqueFd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
}

void ServiceNotifier::send(std::string_view message) const
{
    if (!socket_)
        return;
    ::sendto(socket_.get(), message.data(), message.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address_),
             address_length_);
}

} // namespace tts
