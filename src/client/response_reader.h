#pragma once
// Reads the server's responses from a connected socket: single "ok ..." / "error ..." lines,
// and sound responses framed as "ok <N>\n" followed by exactly N bytes.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/streambuf.hpp>

#include <cstddef>
#include <stdexcept>
#include <string>

namespace tts {

// The server answered with an "error ..." line; what() is that line without its line feed.
class ServerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The server's bytes do not follow the protocol.
class ProtocolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Sound files above this size are refused as a framing error rather than allocated.
inline constexpr std::size_t max_sound_size = std::size_t{1} << 30;

class ResponseReader {
public:
    explicit ResponseReader(boost::asio::ip::tcp::socket& socket);

    // One response line without its line feed; an "error ..." line throws ServerError,
    // a line that is not "ok" or "ok ..." throws ProtocolError. Returns the text after "ok "
    // (empty for "ok").
    std::string read_ok_line();

    // A response line that must be exactly "ok"; errors are reported as by read_ok_line.
    void read_plain_ok();

    // A sound response: "ok <N>\n" and then exactly N bytes, which are returned.
    std::string read_sound();

private:
    std::string read_line();

    boost::asio::ip::tcp::socket& socket_;
    boost::asio::streambuf buffer_;
};

} // namespace tts
