#pragma once
// One connection to the synthesis server: sends request lines and reads their answers.

#include "client/response_reader.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <string>

namespace tts {

class ServerSession {
public:
    // Connects to the first address of `host` that accepts; throws on failure.
    ServerSession(const std::string& host, const std::string& port);

    // Sends a command line and returns the text after "ok " of its one-line answer.
    // Throws ServerError for an "error ..." answer.
    std::string command(const std::string& request);

    // Sends "set-voice <voice>" and expects exactly "ok".
    void set_voice(const std::string& voice);

    // Sends a text request line and returns the WAVE file of the answer.
    std::string synthesize(const std::string& request);

private:
    void send_line(const std::string& request);

    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_;
    ResponseReader reader_;
};

} // namespace tts
