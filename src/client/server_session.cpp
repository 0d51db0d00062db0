/*
 * Runs requests one at a time over a blocking connection: each public call sends its line and
 * reads the answer before returning, which keeps answers matched to requests.
 */
#include "client/server_session.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>

namespace tts {

// Members are built in declaration order: io_ before the socket that runs on it, and the socket
// before the reader that keeps a reference to it.
ServerSession::ServerSession(const std::string& host, const std::string& port)
    : socket_(io_), reader_(socket_)
{
    boost::asio::ip::tcp::resolver resolver(io_);
    boost::asio::connect(socket_, resolver.resolve(host, port));
}

void ServerSession::send_line(const std::string& request)
{
    const std::string line = request + '\n';
    boost::asio::write(socket_, boost::asio::buffer(line));
}

std::string ServerSession::command(const std::string& request)
{
    send_line(request);
    return reader_.read_ok_line();
}

void ServerSession::set_voice(const std::string& voice)
{
    send_line("set-voice " + voice);
    reader_.read_plain_ok();
}

std::string ServerSession::synthesize(const std::string& request)
{
    send_line(request);
    return reader_.read_sound();
}

} // namespace tts
